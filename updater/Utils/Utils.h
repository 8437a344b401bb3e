#pragma once

#include <QString>
#include <QStringList>

#include <functional>

/// Receives one chunk of a program's captured output (standard output and standard error mixed,
/// in the order written). A chunk is at most TShell::ReadSize bytes of UTF-8 and is not split
/// into lines: it may end in the middle of a line. A multi-byte character is never split
/// between two chunks.
using TShellTextEvent = std::function<void(const QString& aLine)>;

/// Runs one console program to completion while keeping the user interface responsive.
///
/// The program gets an empty standard input and one pipe for both standard output and standard
/// error. Every 100 ms at most (sooner when output arrives) the pipe is drained in reads of
/// ReadSize bytes, each read handed to OnShellTextEvent, and the Qt event queue is processed, so
/// a listener may update widgets directly and the window stays usable during the run.
class TShell {
public:
    static constexpr int ReadSize = 2400;
    static constexpr int PollIntervalMs = 100;

    /// May be unset: the output is then read and dropped, so the program never blocks on a full pipe.
    TShellTextEvent OnShellTextEvent;

    /// Runs ACommandLine (see SplitCommandLine) and returns when the program has ended and the
    /// output it left in the pipe has been delivered. Reports no exit code and raises nothing:
    /// a program that cannot be started (missing, not executable, empty command line) simply
    /// produces no listener call. Output written later by descendants that outlive the program
    /// is not waited for.
    void RunShell(const QString& ACommandLine);

    /// Splits a command line into the program and its arguments: blanks (space, tab) separate
    /// arguments, a double quote starts or ends a quoted stretch in which blanks are ordinary
    /// characters, and the quotes themselves are dropped. There are no escapes, so an argument
    /// cannot contain a double quote. No shell is involved: no expansion, redirection or globbing.
    static QStringList SplitCommandLine(const QString& ACommandLine);
};
