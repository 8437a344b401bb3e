#include "tests/support/qt_ui_dispatcher.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Noise of the test environment: the offscreen platform's note about every top-level window and
// the missing runtime folder of a headless session.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    for (const char* noise : {"does not support propagateSizeHints", "XDG_RUNTIME_DIR not set"}) {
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
    testing_support::QtUiDispatcher dispatcher;
    platform::SetUiDispatcher(&dispatcher);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    platform::SetUiDispatcher(nullptr);
    return result;
}
