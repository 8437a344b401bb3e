#include "console/scripted_screenshot.h"

#include "console/startup.h"
#include "platform/ui/control_id.h"
#include "platform/ui/modal_runner.h"

#include <QCoreApplication>
#include <QPixmap>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace console {

namespace {

constexpr int kTimeoutMs = 30000;

std::string WithoutAccelerators(const std::string& text) {
    std::string plain;
    for (const char c : text) {
        if (c != '&') plain += c;
    }
    return plain;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "tessaro-console: %s\n", text.c_str());
    return 1;
}

// Runs the command; the first window it opens modally is pictured and cancelled. Answers
// whether a window was pictured, and sets `written` to whether the file was written.
bool PictureCommandWindow(ConsoleWindow& window, const platform::MenuEntry& entry, const QString& path, bool& written) {
    bool pictured = false;
    platform::ModalInterceptor modal;
    modal.Then([&](QWidget& dialog) {
        dialog.show();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        written = dialog.grab().save(path, "PNG");
        pictured = true;
        dialog.hide();
        return platform::IDCANCEL;
    });
    window.view().InvokeMenuEntry(entry);
    window.SyncNow();
    return pictured;
}

int Run(ConsoleWindow& window, const ScriptedScreenshot& script) {
    if (!script.select.empty()) {
        const HSCOPEITEM item = window.console().FindPath(script.select);
        if (item == 0) return Fail("there is no node at the path given with --select.");
        window.view().Select(item);
        window.SyncNow();
    }
    if (!script.command.empty()) {
        const auto menu = window.view().ContextMenu();
        const auto entry = std::find_if(menu.begin(), menu.end(), [&](const platform::MenuEntry& candidate) {
            return EqualsNoCase(WithoutAccelerators(candidate.name), script.command);
        });
        if (entry == menu.end()) return Fail("the selected node has no command \"" + script.command + "\".");
        bool written = false;
        if (PictureCommandWindow(window, *entry, script.path, written)) {
            return written ? 0 : Fail("cannot write " + script.path.toStdString());
        }
    }
    return SaveScreenshot(window, script.path) ? 0 : Fail("cannot write " + script.path.toStdString());
}

} // namespace

std::vector<std::string> SplitNodePath(const std::string& text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start) names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (!names.empty() && names.front() == "Console Root") names.erase(names.begin());
    return names;
}

void TakeScriptedScreenshot(ConsoleWindow& window, const ScriptedScreenshot& script, std::function<void(int)> done) {
    WhenPageShown(window, kTimeoutMs, [&window, script, done](bool shown) {
        done(shown ? Run(window, script) : Fail("the first page was not shown in time."));
    });
}

} // namespace console
