#pragma once

// A picture of one window of the console from the command line: once the first page is shown,
// the node at a path of display names below the server root is selected, a command of its
// context menu is run, and the window in front is written to a PNG file: the window the command
// opened (the first page of a wizard or sheet, or a page chosen by its title, or a window reached
// from it through buttons and menu entries; every window is then cancelled, so nothing is applied
// or created), else the console itself.

#include "console/console_window.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace console {

/// Exit statuses of a scripted screenshot besides 0.
inline constexpr int kCannotWrite = 1;
inline constexpr int kUnknownNodeOrCommand = 2;

struct ScriptedScreenshot {
    /// Display names below the server root, e.g. {"Repositories", "Docs", "trunk"}; empty: the
    /// server root itself.
    std::vector<std::string> select;
    /// The text of a context-menu command of that node; "&" and a trailing "..." do not count
    /// ("Create New Repository" names "&Create New Repository..."). Empty: no command.
    std::string command;
    QString path;
    /// The page of the command's window to picture: the title of a tab or of an entry of the
    /// window's page tree ("&" does not count). Empty: the page the window opens on.
    std::string page;
    /// Then, in order, a button to press in the window in front or an entry to choose in the
    /// menu in front, each by its text ("&" and "..." do not count); the window the last one
    /// opens is pictured.
    std::vector<std::string> steps;
};

/// "Repositories/Docs/trunk" as names; empty pieces are dropped.
std::vector<std::string> SplitNodePath(const std::string& text);

/// Runs `script` on `window` and calls `done` with 0 when the picture was written,
/// kUnknownNodeOrCommand for a node, command, page or step that is not there, kCannotWrite otherwise (each
/// failure with a message on standard error).
void TakeScriptedScreenshot(ConsoleWindow& window, const ScriptedScreenshot& script, std::function<void(int)> done);

} // namespace console
