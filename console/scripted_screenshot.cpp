#include "console/scripted_screenshot.h"

#include "console/startup.h"
#include "platform/ui/control_id.h"
#include "platform/ui/modal_runner.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMenu>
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

/// A command's text as the command line names it: without "&", surrounding blanks and a trailing
/// "...".
std::string PlainCommandText(const std::string& text) {
    std::string plain;
    for (const char c : text) {
        if (c != '&') plain += c;
    }
    const auto trim = [&plain] {
        while (!plain.empty() && std::isspace(static_cast<unsigned char>(plain.back()))) plain.pop_back();
        while (!plain.empty() && std::isspace(static_cast<unsigned char>(plain.front()))) plain.erase(0, 1);
    };
    trim();
    if (plain.size() >= 3 && plain.compare(plain.size() - 3, 3, "...") == 0) plain.resize(plain.size() - 3);
    trim();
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

/// The enabled, visible button of `window` whose text is `text` ("&" and "..." do not count).
QAbstractButton* FindButton(QWidget& window, const std::string& text) {
    const std::string wanted = PlainCommandText(text);
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->isEnabled() &&
            EqualsNoCase(PlainCommandText(button->text().toStdString()), wanted))
            return button;
    }
    return nullptr;
}

/// The enabled entry of `menu` whose text is `text`.
QAction* FindAction(QMenu& menu, const std::string& text) {
    const std::string wanted = PlainCommandText(text);
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && action->isEnabled() &&
            EqualsNoCase(PlainCommandText(action->text().toStdString()), wanted))
            return action;
    }
    return nullptr;
}

void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

/// Follows the windows a console command opens: shows the chosen page of the first, presses the
/// button or chooses the menu entry of each step in the window in front (the window a step
/// opens, else the same one), and pictures the window in front after the last step. Every window
/// is then cancelled, so nothing is applied or created.
class WindowWalk {
public:
    enum class Outcome { NoWindow, Written, NotWritten, NoSuchPage, NoSuchStep };

    explicit WindowWalk(const ScriptedScreenshot& script) : script_(script) {}

    Outcome Run(ConsoleWindow& window, const platform::MenuEntry& entry) {
        ExpectWindow(0);
        window.view().InvokeMenuEntry(entry);
        window.SyncNow();
        return outcome_;
    }
    /// The step that was not there (NoSuchStep), or the last step that opened no window.
    const std::string& Step() const { return step_; }

private:
    /// The next window that opens is visited as step `step`.
    void ExpectWindow(std::size_t step) {
        nextStep_ = step;
        if (waiting_) return;
        waiting_ = true;
        modal_.Then([this](QWidget& window) {
            waiting_ = false;
            ++visits_;
            return Visit(window, nextStep_);
        });
    }

    int Visit(QWidget& window, std::size_t step) {
        auto* menu = qobject_cast<QMenu*>(&window);
        if (!menu || step == script_.steps.size()) {
            window.show();
            Settle();
        }
        if (step == 0 && !script_.page.empty()) {
            if (!ShowPage(window, script_.page)) {
                outcome_ = Outcome::NoSuchPage;
                return Dismiss(window);
            }
            Settle();
        }
        if (step == script_.steps.size()) {
            Settle();
            outcome_ = window.grab().save(script_.path, "PNG") ? Outcome::Written : Outcome::NotWritten;
            return Dismiss(window);
        }
        step_ = script_.steps[step];
        outcome_ = Outcome::NoSuchStep;
        if (menu) {
            QAction* action = FindAction(*menu, step_);
            if (!action) return Dismiss(window);
            outcome_ = Outcome::NoWindow;
            ExpectWindow(step + 1);
            return platform::ControlId(action);
        }
        QAbstractButton* button = FindButton(window, step_);
        if (!button) return Dismiss(window);
        outcome_ = Outcome::NoWindow;
        ExpectWindow(step + 1);
        const std::size_t visitsBefore = visits_;
        button->click();
        Settle();
        // A button that opened no window ("Next >" of a wizard) leaves the next step to this one.
        if (visits_ == visitsBefore) return Visit(window, step + 1);
        return Dismiss(window);
    }

    static int Dismiss(QWidget& window) {
        window.hide();
        return qobject_cast<QMenu*>(&window) ? 0 : platform::IDCANCEL;
    }

    const ScriptedScreenshot& script_;
    platform::ModalInterceptor modal_;
    Outcome outcome_ = Outcome::NoWindow;
    std::string step_;
    bool waiting_ = false;
    std::size_t nextStep_ = 0;
    std::size_t visits_ = 0;
};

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
        WindowWalk walk(script);
        switch (walk.Run(window, *entry)) {
        case WindowWalk::Outcome::Written: return 0;
        case WindowWalk::Outcome::NotWritten: return Fail("cannot write " + script.path.toStdString());
        case WindowWalk::Outcome::NoSuchPage:
            return Fail("the window of \"" + script.command + "\" has no page \"" + script.page + "\".",
                        kUnknownNodeOrCommand);
        case WindowWalk::Outcome::NoSuchStep:
            return Fail("there is no \"" + walk.Step() + "\" to press or choose.", kUnknownNodeOrCommand);
        case WindowWalk::Outcome::NoWindow:
            if (!walk.Step().empty())
                return Fail("\"" + walk.Step() + "\" opened no window.", kUnknownNodeOrCommand);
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
