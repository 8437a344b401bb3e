#include "console/startup.h"

#include "platform/base/install_paths.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>

namespace console {

namespace {

// An installed console registers the snap-in it ships with when the root knows none: a per-user
// root on a machine that manages other servers only. (The packages register it in the
// system-wide root.) Nothing happens for a console of the build tree or a root it cannot write.
bool RegisterBundledSnapin() {
    if (!platform::IsInstalledProgramFolder(platform::ProgramFolder())) return false;
    const std::filesystem::path module = platform::FindShippedFile("libmanager.so", nullptr);
    std::error_code error;
    if (!std::filesystem::is_regular_file(module, error)) return false;
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer"));
    const bool registered = registerServer && SUCCEEDED(registerServer());
    ::dlclose(handle);
    return registered;
}

} // namespace

bool OpenDefaultSnapin(ConsoleWindow& window, std::string& problem) {
    platform::HeadlessConsole& console = window.console();
    if (console.Catalog() && !console.Catalog()->Find(kDefaultSnapin)) RegisterBundledSnapin();
    if (!console.Catalog() || !console.Catalog()->Find(kDefaultSnapin)) {
        problem = "Tessaro Server Manager is not registered. Register it with tessaro-regsvr (scripts/run does).";
        return false;
    }
    HSCOPEITEM item = 0;
    const HRESULT hr = console.AddSnapin(kDefaultSnapin, &item, &problem);
    if (FAILED(hr)) {
        if (problem.empty()) problem = "Tessaro Server Manager could not be started.";
        return false;
    }
    console.Expand(item);
    window.view().Select(item);
    window.SyncNow();
    if (QTreeWidgetItem* treeItem = window.TreeItem(item)) treeItem->setExpanded(true);
    // Opening the default snap-in is not a change the user has to save: taking the document's
    // state as saved clears the changed marks.
    platform::ConsoleDocument unchanged;
    std::string ignored;
    console.SaveDocument(unchanged, true, ignored);
    return true;
}

bool IsPageShown(ConsoleWindow& window) {
    platform::HeadlessView& view = window.view();
    if (view.Selected() == 0) return false;
    if (view.Kind() != platform::ResultViewKind::Html) return true;
    return QString::fromStdString(view.Html().title).compare(QLatin1String("loaded"), Qt::CaseInsensitive) == 0;
}

bool SaveScreenshot(ConsoleWindow& window, const QString& path) {
    window.SyncNow();
    return window.grab().save(path, "PNG");
}

void WhenPageShown(ConsoleWindow& window, int timeoutMs, std::function<void(bool shown)> then) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&window, timeoutMs, then, clock, poll] {
        window.SyncNow();
        const bool shown = IsPageShown(window);
        if (!shown && clock->elapsed() < timeoutMs) {
            QTimer::singleShot(100, &window, *poll);
            return;
        }
        // One more turn of the event loop lets the widgets lay out the page.
        QTimer::singleShot(50, &window, [shown, then, poll] {
            *poll = nullptr; // breaks the cycle
            then(shown);
        });
    };
    QTimer::singleShot(0, &window, *poll);
}

void ScreenshotWhenShown(ConsoleWindow& window, const QString& path, int timeoutMs, std::function<void(int)> done) {
    WhenPageShown(window, timeoutMs, [&window, path, done](bool shown) {
        if (!SaveScreenshot(window, path)) {
            std::fprintf(stderr, "tessaro-console: cannot write %s\n", path.toLocal8Bit().constData());
            done(1);
            return;
        }
        if (!shown) {
            std::fprintf(stderr, "tessaro-console: the page was not shown in time; %s shows the window as it was\n",
                         path.toLocal8Bit().constData());
            done(1);
            return;
        }
        done(0);
    });
}

std::string MissingDisplayAdvice() {
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return {};
    }
    return "tessaro-console: there is no display to open the window on.\n"
           "  Run it on a virtual display:      xvfb-run -a scripts/run\n"
           "  or serve it over VNC:             QT_QPA_PLATFORM=vnc:size=1200x800 scripts/run\n"
           "                                    (then connect a VNC viewer to localhost:5900)\n"
           "  or only take a picture of it:     scripts/run --screenshot console.png\n";
}

} // namespace console
