#include "console/scripted_screenshot.h"

#include "console/startup.h"
#include "platform/ui/control_id.h"
#include "platform/ui/modal_runner.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace console {

namespace {

constexpr int kTimeoutMs = 30000;

/// A command's text as the command line names it: without "&" and without a trailing "...".
std::string PlainCommandText(const std::string& text) {
    std::string plain;
    for (const char c : text) {
        if (c != '&') plain += c;
    }
    if (plain.size() >= 3 && plain.compare(plain.size() - 3, 3, "...") == 0) plain.resize(plain.size() - 3);
    return plain;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int Fail(const std::string& text, int status = kCannotWrite) {
    std::fprintf(stderr, "tessaro-console: %s\n", text.c_str());
    return status;
}

/// The server root: the first node under the console root.
HSCOPEITEM ServerRoot(platform::HeadlessConsole& console) {
    const std::vector<HSCOPEITEM> top = console.Children(console.RootItem());
    return top.empty() ? 0 : top.front();
}

/// The node at `names` below the server root, expanding on the way; 0 with the first name
/// that is not there in `missing`.
HSCOPEITEM FindBelowServerRoot(platform::HeadlessConsole& console, const std::vector<std::string>& names,
                               std::string& missing) {
    HSCOPEITEM item = ServerRoot(console);
    for (const std::string& name : names) {
        if (item == 0) break;
        console.Expand(item);
        const HSCOPEITEM child = console.FindChild(item, name);
        if (child == 0) {
            missing = name;
            return 0;
        }
        item = child;
    }
    return item;
}

/// Shows the page titled `title` of `dialog`: a tab of one of its tab bars or an entry of
/// one of its page trees. Answers whether there was one.
bool ShowPage(QWidget& dialog, const std::string& title) {
    const std::string wanted = PlainCommandText(title);
    for (QTabBar* tabs : dialog.findChildren<QTabBar*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (!EqualsNoCase(PlainCommandText(tabs->tabText(i).toStdString()), wanted)) continue;
            tabs->setCurrentIndex(i);
            return true;
        }
    }
    for (QTreeWidget* tree : dialog.findChildren<QTreeWidget*>()) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if (!EqualsNoCase(PlainCommandText((*it)->text(0).toStdString()), wanted)) continue;
            tree->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

enum class Picture { None, Written, NotWritten, NoSuchPage };

// Runs the command; the first window it opens modally is pictured, on `page` when one is given,
// and cancelled.
Picture PictureCommandWindow(ConsoleWindow& window, const platform::MenuEntry& entry, const QString& path,
                             const std::string& page) {
    Picture picture = Picture::None;
    platform::ModalInterceptor modal;
    modal.Then([&](QWidget& dialog) {
        dialog.show();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        if (!page.empty() && !ShowPage(dialog, page)) {
            picture = Picture::NoSuchPage;
        } else {
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            picture = dialog.grab().save(path, "PNG") ? Picture::Written : Picture::NotWritten;
        }
        dialog.hide();
        return platform::IDCANCEL;
    });
    window.view().InvokeMenuEntry(entry);
    window.SyncNow();
    return picture;
}

int Run(ConsoleWindow& window, const ScriptedScreenshot& script) {
    std::string missing;
    const HSCOPEITEM item = FindBelowServerRoot(window.console(), script.select, missing);
    if (item == 0) {
        return Fail(missing.empty() ? "there is no server root." : "there is no node \"" + missing + "\" on the path given with --select.",
                    kUnknownNodeOrCommand);
    }
    window.view().Select(item);
    window.SyncNow();
    if (!script.command.empty()) {
        const auto menu = window.view().ContextMenu();
        const std::string wanted = PlainCommandText(script.command);
        const auto entry = std::find_if(menu.begin(), menu.end(), [&](const platform::MenuEntry& candidate) {
            return candidate.commandId != 0 && EqualsNoCase(PlainCommandText(candidate.name), wanted);
        });
        if (entry == menu.end()) {
            return Fail("the selected node has no command \"" + script.command + "\".", kUnknownNodeOrCommand);
        }
        switch (PictureCommandWindow(window, *entry, script.path, script.page)) {
        case Picture::Written: return 0;
        case Picture::NotWritten: return Fail("cannot write " + script.path.toStdString());
        case Picture::NoSuchPage:
            return Fail("the window of \"" + script.command + "\" has no page \"" + script.page + "\".",
                        kUnknownNodeOrCommand);
        case Picture::None:
            if (!script.page.empty())
                return Fail("\"" + script.command + "\" opened no window with pages.", kUnknownNodeOrCommand);
            break;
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
    return names;
}

void TakeScriptedScreenshot(ConsoleWindow& window, const ScriptedScreenshot& script, std::function<void(int)> done) {
    WhenPageShown(window, kTimeoutMs, [&window, script, done](bool shown) {
        done(shown ? Run(window, script) : Fail("the first page was not shown in time."));
    });
}

} // namespace console
