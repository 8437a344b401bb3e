#pragma once

// The console program's command line: an optional console document to open, the switch
// "/computer=NAME" or "/computer NAME", which names the computer of the console's own parent
// nodes (snap-ins read the same switch themselves), and "--screenshot FILE" (or
// "--screenshot=FILE"), which writes the window to a PNG file once its first page is shown and
// ends the program. With "--select PATH" (display names from the console root separated by "/")
// the screenshot run first selects that node, and with "--command TEXT" runs that command of
// its context menu and pictures the window the command opens; "--page TEXT" pictures that page
// of the window (a tab or an entry of its page tree) instead of the first, and each "--then TEXT"
// presses that button or chooses that menu entry in the window in front, picturing the window the
// last one opens.

#include <string>
#include <vector>

namespace console {

struct CommandLine {
    std::string document;  ///< empty: start with an empty console
    std::string computer;  ///< empty: the local computer
    std::string screenshot; ///< empty: run interactively
    std::string select;    ///< with a screenshot: the node to select ("Server/Users")
    std::string command;   ///< with a screenshot: the context-menu command to run
    std::string page;      ///< with a command: the page of its window to picture
    std::vector<std::string> steps; ///< with a command: buttons and menu entries to follow, in order
    std::string error;     ///< set when the command line cannot be used
};

/// Reads the arguments (the program first). Arguments starting with "-" (switches this program
/// does not have), "--screenshot" without a file, and a second document are errors.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

} // namespace console
