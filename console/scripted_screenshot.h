#pragma once

// A picture of one window of the console from the command line: once the first page is shown,
// the node at a path of display names is selected, a command of its context menu is run, and
// the window in front is written to a PNG file: the dialog the command opened (which is then
// cancelled), else the console itself.

#include "console/console_window.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace console {

struct ScriptedScreenshot {
    /// Display names from the console root, e.g. {"Tessaro Server (Local)", "Users"}; empty: the
    /// node shown at start.
    std::vector<std::string> select;
    /// The text of a context-menu command of that node, without its "&" ("Create User..."); empty:
    /// no command.
    std::string command;
    QString path;
};

/// "Tessaro Server (Local)/Users" as names; a leading "Console Root" is dropped.
std::vector<std::string> SplitNodePath(const std::string& text);

/// Runs `script` on `window` and calls `done` with 0 when the picture was written, 1 otherwise
/// (with a message on standard error: a node or command that is not there, a file that cannot be
/// written).
void TakeScriptedScreenshot(ConsoleWindow& window, const ScriptedScreenshot& script, std::function<void(int)> done);

} // namespace console
