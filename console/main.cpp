// The console program: hosts snap-ins found through their registration.
//   tessaro-console [DOCUMENT.tsc] [/computer=NAME | /computer NAME]

#include "console/command_line.h"
#include "console/console_window.h"
#include "console/ui_dispatcher.h"
#include "platform/mmc/console_arguments.h"
#include "platform/mmc/headless/registry_snapin_catalog.h"
#include "platform/ui/qt_presenter.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(console::kProgramName));

    // Qt has taken its own options (-platform, -style, ...) out of the arguments by now.
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    const console::CommandLine commandLine = console::ParseCommandLine(arguments);
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "tessaro-console: %s\nUsage: tessaro-console [DOCUMENT.%s] [/computer=NAME]\n",
                     commandLine.error.c_str(), console::kDocumentSuffix);
        return 2;
    }

    console::QtUiDispatcher dispatcher;
    platform::SetUiDispatcher(&dispatcher);
    platform::QtPresenter presenter;
    platform::SetPresenter(&presenter);

    int result = 0;
    {
        platform::RegistrySnapinCatalog catalog;
        platform::HeadlessConsole host(&catalog);
        host.SetDefaultComputer(commandLine.computer);
        console::ConsoleWindow window(host);
        window.show();
        if (!commandLine.document.empty()) {
            const QString path = QString::fromStdString(commandLine.document);
            QTimer::singleShot(0, &window, [&window, path] { window.OpenDocument(path, false); });
        }
        result = application.exec();
    }
    platform::SetPresenter(nullptr);
    platform::SetUiDispatcher(nullptr);
    return result;
}
