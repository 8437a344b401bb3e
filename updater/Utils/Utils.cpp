#include "updater/Utils/Utils.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// While the program runs, one pass reads at most this much, so a program that writes without
// pause cannot keep the event queue from being processed.
constexpr int MaxBytesPerPass = 64 * 1024;

// Moves a descriptor above the standard ones so that the child's dup2 onto 0, 1 and 2 never
// meets a descriptor that is already in place (where dup2 would not clear close-on-exec).
int AboveStandardDescriptors(int fd)
{
    if (fd > 2) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Number of bytes at the end of data that start a UTF-8 sequence without finishing it.
int IncompleteUtf8Tail(const QByteArray& data)
{
    const int size = static_cast<int>(data.size());
    for (int back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(data[size - back]);
        if ((c & 0xC0) == 0x80) {
            continue;
        }
        int length = 1;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
        }
        return length > back ? back : 0;
    }
    return 0;
}

class TOutputReader {
public:
    TOutputReader(int fd, const TShellTextEvent& listener) : fd_(fd), listener_(listener) {}

    // Reads what the pipe holds now, stopping after about limit bytes. Returns false once the
    // pipe has reached its end.
    bool Drain(int limit)
    {
        char buffer[TShell::ReadSize];
        int total = 0;
        while (total < limit) {
            const int room = TShell::ReadSize - static_cast<int>(carry_.size());
            const ssize_t got = read(fd_, buffer, static_cast<size_t>(room));
            if (got > 0) {
                Deliver(buffer, static_cast<int>(got));
                total += static_cast<int>(got);
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return true;
            }
            return false;
        }
        return true;
    }

    // Hands over bytes held back as an unfinished character; they can no longer be completed.
    void Flush()
    {
        if (!carry_.isEmpty() && listener_) {
            listener_(QString::fromUtf8(carry_));
        }
        carry_.clear();
    }

private:
    void Deliver(const char* data, int size)
    {
        carry_.append(data, size);
        const int tail = IncompleteUtf8Tail(carry_);
        const QByteArray complete = carry_.left(carry_.size() - tail);
        carry_ = carry_.right(tail);
        if (!complete.isEmpty() && listener_) {
            listener_(QString::fromUtf8(complete));
        }
    }

    int fd_;
    const TShellTextEvent& listener_;
    QByteArray carry_;
};

void KeepUserInterfaceResponsive()
{
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool HasEnded(pid_t pid)
{
    int status = 0;
    for (;;) {
        const pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid) {
            return true;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        // ECHILD: someone else reaped it; treat it as ended rather than wait forever.
        return result < 0;
    }
}

} // namespace

QStringList TShell::SplitCommandLine(const QString& ACommandLine)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (const QChar c : ACommandLine) {
        if (c == u'"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            if (inArgument) {
                arguments.append(current);
                current.clear();
                inArgument = false;
            }
        } else {
            current.append(c);
            inArgument = true;
        }
    }
    if (inArgument) {
        arguments.append(current);
    }
    return arguments;
}

void TShell::RunShell(const QString& ACommandLine)
{
    const QStringList arguments = SplitCommandLine(ACommandLine);
    if (arguments.isEmpty()) {
        return;
    }
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(static_cast<size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        argumentBytes.push_back(argument.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes) {
        argv.push_back(bytes.data());
    }
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    const int readEnd = AboveStandardDescriptors(fds[0]);
    const int writeEnd = AboveStandardDescriptors(fds[1]);
    if (readEnd < 0 || writeEnd < 0) {
        if (readEnd >= 0) close(readEnd);
        if (writeEnd >= 0) close(writeEnd);
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(writeEnd);
    if (spawned != 0) {
        close(readEnd);
        return;
    }
    fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) | O_NONBLOCK);

    // A process descriptor lets one poll wake on either new output or the program's end; without
    // one (old kernels) the end is noticed at the next 100 ms tick.
    const int processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

    TOutputReader reader(readEnd, OnShellTextEvent);
    bool pipeOpen = true;
    for (;;) {
        pollfd waits[2];
        nfds_t count = 0;
        if (processFd >= 0) {
            waits[count++] = pollfd{processFd, POLLIN, 0};
        }
        if (pipeOpen) {
            waits[count++] = pollfd{readEnd, POLLIN, 0};
        }
        if (poll(waits, count, PollIntervalMs) < 0 && errno != EINTR) {
            // Cannot wait properly; fall back to the plain tick rather than spin.
            usleep(PollIntervalMs * 1000);
        }
        const bool ended = HasEnded(pid);
        if (pipeOpen) {
            // Once the program has ended its output is complete in the pipe: read exactly that,
            // and not what a descendant still holding the pipe may keep writing.
            int limit = MaxBytesPerPass;
            if (ended && ioctl(readEnd, FIONREAD, &limit) != 0) {
                limit = MaxBytesPerPass;
            }
            pipeOpen = limit > 0 ? reader.Drain(limit) : pipeOpen;
        }
        KeepUserInterfaceResponsive();
        if (ended) {
            break;
        }
    }
    reader.Flush();
    if (processFd >= 0) {
        close(processFd);
    }
    close(readEnd);
}
