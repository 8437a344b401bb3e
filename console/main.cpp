// The console program: hosts snap-ins found through their registration.
//   tessaro-console [DOCUMENT.tsc] [/computer=NAME | /computer NAME]
//                   [--screenshot FILE.png [--select PATH] [--command TEXT [--page TITLE] [--then TEXT]...]]
// Without a document it opens the server manager on the computer named (default: this one).

#include "console/command_line.h"
#include "console/console_window.h"
#include "console/scripted_screenshot.h"
#include "console/startup.h"
#include "console/ui_dispatcher.h"
#include "platform/mmc/console_arguments.h"
#include "platform/mmc/headless/registry_snapin_catalog.h"
#include "platform/ui/qt_presenter.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool AsksForScreenshot(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--screenshot", 12) == 0) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Without a display Qt would abort; a screenshot needs none, a window does.
    const std::string advice = console::MissingDisplayAdvice();
    if (!advice.empty()) {
        if (!AsksForScreenshot(argc, argv)) {
            std::fputs(advice.c_str(), stderr);
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(console::kProgramName));

    // Qt has taken its own options (-platform, -style, ...) out of the arguments by now.
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    const console::CommandLine commandLine = console::ParseCommandLine(arguments);
    if (!commandLine.error.empty()) {
        std::fprintf(stderr,
                     "tessaro-console: %s\nUsage: tessaro-console [DOCUMENT.%s] [/computer=NAME] [--screenshot FILE.png [--select PATH] [--command TEXT [--page TITLE] [--then TEXT]...]]\n",
                     commandLine.error.c_str(), console::kDocumentSuffix);
        return 2;
    }

    console::QtUiDispatcher dispatcher;
    platform::SetUiDispatcher(&dispatcher);
    // A screenshot run answers no questions: messages go to standard error instead.
    platform::QtPresenter presenter;
    if (commandLine.screenshot.empty()) platform::SetPresenter(&presenter);

    int result = 0;
    {
        platform::RegistrySnapinCatalog catalog;
        platform::HeadlessConsole host(&catalog);
        host.SetDefaultComputer(commandLine.computer);
        console::ConsoleWindow window(host);
        window.resize(1100, 760);
        window.show();
        QTimer::singleShot(0, &window, [&window, &commandLine] {
            if (!commandLine.document.empty()) {
                window.OpenDocument(QString::fromStdString(commandLine.document), false);
                return;
            }
            std::string problem;
            if (!console::OpenDefaultSnapin(window, problem)) {
                std::fprintf(stderr, "tessaro-console: %s\n", problem.c_str());
                window.Problem(problem);
            }
        });
        const auto exit = [](int code) { QCoreApplication::exit(code); };
        if (!commandLine.select.empty() || !commandLine.command.empty()) {
            console::TakeScriptedScreenshot(window,
                                            {console::SplitNodePath(commandLine.select), commandLine.command,
                                             QString::fromStdString(commandLine.screenshot), commandLine.page,
                                             commandLine.steps},
                                            exit);
        } else if (!commandLine.screenshot.empty()) {
            console::ScreenshotWhenShown(window, QString::fromStdString(commandLine.screenshot), 30000, exit);
        }
        result = application.exec();
    }
    platform::SetPresenter(nullptr);
    platform::SetUiDispatcher(nullptr);
    return result;
}
