#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Noise of the test environment: the offscreen platform's note about every top-level window, the
// missing runtime folder of a headless session, and clicks that a widget leaves to its parent.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    for (const char* noise : {"does not support propagateSizeHints", "XDG_RUNTIME_DIR not set",
                              "not accepted by receiving widget"}) {
        if (message.contains(QLatin1String(noise))) return;
    }
    qt_message_output(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(QuietMessages);
    // Test discovery runs this program without the test environment; never reach for a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
