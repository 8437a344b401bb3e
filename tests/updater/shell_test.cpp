/*
 * Exercises TShell, which runs a command line without a shell and hands its output to the
 * OnShellTextEvent callback, together with its static SplitCommandLine. RunCaptured keeps every
 * callback chunk in order, so tests can check both the chunk boundaries and the joined text. The
 * cases cover quoting rules, output longer than one read without split UTF-8 characters, and
 * programs that print nothing or cannot start. They also cover standard error capture, draining
 * without a listener, event processing during a run, and returning while a descendant still holds
 * the pipe.
 */
#include "tests/updater/updater_test_support.h"
#include "updater/Utils/Utils.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using updater_testing::TTempFolder;

namespace {

// Keeps the chunks in arrival order. All joins them with no separator, so it matches the program's
// output only if nothing is lost or reordered between chunks.
struct TCapture {
    std::vector<QString> Chunks;
    QString All() const
    {
        QString all;
        for (const QString& chunk : Chunks) {
            all += chunk;
        }
        return all;
    }
};

TCapture RunCaptured(const QString& commandLine)
{
    TCapture capture;
    TShell shell;
    // The lambda holds capture by reference, which is sound because it is only called inside
    // RunShell, before capture is returned.
    shell.OnShellTextEvent = [&capture](const QString& aLine) { capture.Chunks.push_back(aLine); };
    shell.RunShell(commandLine);
    return capture;
}

} // namespace

TEST(ShellSplit, QuotesGroupBlanksAndAreDropped)
{
    // Each case shows one rule: quotes join blanks into one argument and are removed, and runs of
    // spaces and tabs separate arguments. An empty quoted pair gives an empty argument, and quotes
    // may open or close inside a word. An empty line gives no arguments, and an unclosed quote
    // runs to the end.
    const struct {
        const char* line;
        QStringList expected;
    } cases[] = {
        {"svn up \"/tmp/my app\"", {"svn", "up", "/tmp/my app"}},
        {"  a\t b  ", {"a", "b"}},
        {"\"\" x", {"", "x"}},
        {"pre\"fix mid\"post", {"prefix midpost"}},
        {"", {}},
        {"\"unterminated arg", {"unterminated arg"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TShell::SplitCommandLine(QString::fromUtf8(c.line)), c.expected) << c.line;
    }
}

TEST(Shell, OutputLargerThanOneReadArrivesInOrderedChunksWithoutBrokenCharacters)
{
    TTempFolder folder;
    // 2-byte characters at odd offsets so that read boundaries fall inside characters.
    std::string content = "x";
    for (int i = 0; i < 4000; ++i) {
        content += i % 80 == 79 ? "\n" : "\xc3\xa9";
    }
    const auto file = folder.write("big.txt", content);

    const TCapture capture = RunCaptured(QStringLiteral("cat \"%1\"").arg(QString::fromStdString(file.string())));

    // Three or more chunks means the 7951 bytes crossed several reads. Each chunk must re-encode
    // within ReadSize bytes and hold no replacement character, which would mean a character was
    // cut at a read boundary.
    ASSERT_GE(capture.Chunks.size(), 3u);
    for (const QString& chunk : capture.Chunks) {
        EXPECT_LE(chunk.toUtf8().size(), TShell::ReadSize);
        EXPECT_FALSE(chunk.contains(QChar::ReplacementCharacter));
    }
    EXPECT_EQ(capture.All().toUtf8().toStdString(), content);
}

TEST(Shell, ProgramsThatWriteNothingOrCannotStartCauseNoListenerCall)
{
    TTempFolder folder;
    const auto notExecutable = folder.write("plain.txt", "echo hello\n");
    // Every case must finish quickly without a single callback: a program with no output, a
    // missing absolute path, an unknown name, a file lacking execute permission and an empty line.
    const QString cases[] = {
        QStringLiteral("true"),
        QStringLiteral("cat"), // reads its empty standard input and ends
        QStringLiteral("/nonexistent/program --flag"),
        QStringLiteral("no-such-program-anywhere"),
        QString::fromStdString(notExecutable.string()),
        QString(),
    };
    for (const QString& line : cases) {
        QElapsedTimer timer;
        timer.start();
        const TCapture capture = RunCaptured(line);
        EXPECT_TRUE(capture.Chunks.empty()) << line.toStdString();
        // The time bound also checks that a program that never started does not leave RunShell
        // waiting.
        EXPECT_LT(timer.elapsed(), 2000) << line.toStdString();
    }
}

TEST(Shell, StandardErrorIsCapturedAndNoShellInterpretsTheLine)
{
    // The first line checks that both streams reach the listener. The second checks that quotes
    // still group "a b" while $HOME and * pass through literally, since no shell expands them.
    EXPECT_EQ(RunCaptured(QStringLiteral("sh -c \"echo out; echo err 1>&2\"")).All(), QStringLiteral("out\nerr\n"));
    EXPECT_EQ(RunCaptured(QStringLiteral("printf \"%s|\" \"a b\" $HOME *")).All(), QStringLiteral("a b|$HOME|*|"));
}

TEST(Shell, WithoutListenerTheOutputIsStillDrained)
{
    TTempFolder folder;
    // Several times a pipe's capacity: the program would block for ever if nobody read.
    const auto file = folder.write("huge.txt", std::string(600 * 1024, 'z'));
    TShell shell;
    QElapsedTimer timer;
    timer.start();
    shell.RunShell(QStringLiteral("cat \"%1\"").arg(QString::fromStdString(file.string())));
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(Shell, EventsAreProcessedWhileTheProgramRuns)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // A 20 ms timer during a 0.6 s program would fire about 30 times with the event loop running;
    // four ticks is a loose lower bound.
    timer.start(20);
    TShell shell;
    shell.RunShell(QStringLiteral("sleep 0.6"));
    timer.stop();
    EXPECT_GE(ticks, 4);
}

TEST(Shell, ReturnsWhenTheProgramEndsEvenIfADescendantKeepsThePipe)
{
    QElapsedTimer timer;
    timer.start();
    // The shell puts sleep in the background, where it inherits the output pipe, prints its pid
    // and exits. RunShell must return long before the 20 s sleep ends, and the printed pid is used
    // to kill the sleeper so it does not outlive the test.
    const TCapture capture = RunCaptured(QStringLiteral("sh -c \"sleep 20 & echo $!\""));
    const qint64 elapsed = timer.elapsed();
    bool ok = false;
    const int descendant = capture.All().trimmed().toInt(&ok);
    if (ok && descendant > 1) {
        kill(descendant, SIGKILL);
    }
    EXPECT_TRUE(ok) << capture.All().toStdString();
    EXPECT_LT(elapsed, 5000);
}
