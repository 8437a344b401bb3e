/*
 * Runs a private smbd for tests. The constructor writes nss_wrapper account files and an smb.conf
 * into the temporary folder, adds the one Samba user with pdbedit, then starts smbd in the
 * foreground and polls its loopback port. Spawn starts both programs in a process group of their
 * own, with output appended to a log file. smbd reads a pipe whose write end is kept as
 * `lifeline_`. Stop closes that pipe, then signals the whole group and reaps smbd.
 */
#include "tests/support/samba_server.h"

#include "tests/support/loopback.h"
#include "tests/support/outside_programs.h"
#include "tests/support/wrapped_name_service.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string FindProgram(const char* name) { return FindInstalledProgram(name, "samba and smbclient"); }

/// Starts `arguments` in a process group of its own, under nss_wrapper over the files in
/// `folder`, reading `input` and writing both output streams to `output`.
pid_t Spawn(const std::vector<std::string>& arguments, const fs::path& folder, int input, const fs::path& output) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // Any LD_PRELOAD already set is dropped, so the nss_wrapper library is the only preload
        // the child gets.
        if (std::string(*entry).rfind("LD_PRELOAD=", 0) != 0) environment.emplace_back(*entry);
    }
    environment.push_back(std::string("LD_PRELOAD=") + kNssWrapperLibrary);
    environment.push_back("NSS_WRAPPER_PASSWD=" + (folder / "passwd").string());
    environment.push_back("NSS_WRAPPER_GROUP=" + (folder / "group").string());
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative `input` gives the child /dev/null as its standard input.
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in order, so descriptor 1 is opened on `output` before descriptor 2 is made
    // a copy of it. O_APPEND lets pdbedit and smbd logs pile up without overwriting each other.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 makes the child lead a new group whose id equals its pid. Stop relies on
    // this when it signals `-pid_`.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // posix_spawn, unlike posix_spawnp, does not search PATH, so `argv[0]` is used as the path as
    // it stands.
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, so `error` itself goes to
    // strerror.
    if (error != 0) throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is reported the way shells report it: SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// The server maps its one user to the account running the tests, so it can write the share
/// without root and a root server never writes as anybody else.
void WriteAccounts(const fs::path& folder) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // The test user gets the tests' own uid and gid, and the folder as home.
    std::ofstream(folder / "passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                     << SambaServer::kUser << ":x:" << uid << ":" << gid << "::" << folder.string()
                                     << ":/bin/false\n"
                                     << "nobody:x:65534:65534:nobody:/nonexistent:/bin/false\n";
    std::ofstream(folder / "group") << "root:x:0:\n"
                                    << "backup-operators:x:" << gid << ":\n"
                                    << "nogroup:x:65534:\n";
}

void WriteConfiguration(const fs::path& folder, std::uint16_t port) {
    for (const char* sub : {"private", "lock", "state", "cache", "pid", "ncalrpc", "logs", "share"}) {
        fs::create_directories(folder / sub);
    }
    // `private` holds the password database, so only its owner may enter it. It is created above
    // before its permissions can be set.
    fs::permissions(folder / "private", fs::perms::owner_all);
    const std::string base = folder.string();
    std::ofstream(folder / "smb.conf") << "[global]\n"
                                          "server role = standalone server\n"
                                          "smb ports = " << port << "\n"
                                          "interfaces = 127.0.0.1\n"
                                          "bind interfaces only = yes\n"
                                          "disable netbios = yes\n"
                                          "map to guest = never\n"
                                          "passdb backend = tdbsam:" << base << "/private/passdb.tdb\n"
                                          "private dir = " << base << "/private\n"
                                          "lock directory = " << base << "/lock\n"
                                          "state directory = " << base << "/state\n"
                                          "cache directory = " << base << "/cache\n"
                                          "pid directory = " << base << "/pid\n"
                                          "ncalrpc dir = " << base << "/ncalrpc\n"
                                          "log file = " << base << "/logs/smbd.log\n"
                                          "log level = 1\n"
                                          "load printers = no\n"
                                          "printcap name = /dev/null\n"
                                          "disable spoolss = yes\n"
                                          "usershare path =\n"
                                          "[" << SambaServer::kShare << "]\n"
                                          "path = " << base << "/share\n"
                                          "read only = no\n"
                                          "valid users = " << SambaServer::kUser << "\n";
}

/// pdbedit reads the password twice from its standard input, so it never shows on a command line
/// (smbpasswd would add users only when run by root).
void AddUser(const fs::path& folder) {
    int pipe[2];
    // The read end is dup2'd onto descriptor 0, and that copy does not keep close-on-exec. No
    // other end of the pipe reaches pdbedit.
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
    const std::string input = std::string(SambaServer::kPassword) + "\n" + SambaServer::kPassword + "\n";
    // The short input is written in full before pdbedit starts, and the write end is closed.
    // pdbedit therefore sees end of input after the two password lines. A short write is only
    // checked after pdbedit has been waited for, so the child is always reaped.
    const bool written = ::write(pipe[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(pipe[1]);
    const fs::path output = folder / "logs" / "pdbedit.out";
    pid_t pid = -1;
    try {
        pid = Spawn({FindProgram("pdbedit"), "--configfile=" + (folder / "smb.conf").string(), "-a", "-t", "-u",
                     SambaServer::kUser},
                    folder, pipe[0], output);
    } catch (...) {
        ::close(pipe[0]);
        throw;
    }
    ::close(pipe[0]);
    if (const int status = WaitFor(pid); !written || status != 0) {
        throw std::runtime_error("pdbedit could not add the test user (exit " + std::to_string(status) +
                                 "): " + FileTail(output));
    }
}

} // namespace

SambaServer::SambaServer() {
    if (const std::string missing = NssWrapperMissing(); !missing.empty()) throw std::runtime_error(missing);
    const std::string smbd = FindProgram("smbd");
    // The port is chosen first because smb.conf names it.
    port_ = FreeLoopbackPort();
    const fs::path& folder = temp_.path();
    WriteAccounts(folder);
    WriteConfiguration(folder, port_);
    AddUser(folder);
    const fs::path output = folder / "logs" / "smbd.out";
    // smbd in the foreground ends when its standard input closes: if this process dies without
    // running the destructor, the server goes with it.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
    // The write end is stored before the spawn, so the Stop in the catch below closes it.
    lifeline_ = pipe[1];
    try {
        pid_ = Spawn({smbd, "--foreground", "--no-process-group", "--configfile=" + (folder / "smb.conf").string()},
                     folder, pipe[0], output);
    } catch (...) {
        ::close(pipe[0]);
        // With `pid_` still -1 here, Stop only closes the lifeline.
        Stop();
        throw;
    }
    ::close(pipe[0]);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!LoopbackPortAnswers(port_)) {
        int status = 0;
        // WNOHANG reaps an smbd that has already exited. `pid_` is cleared before Stop so that
        // Stop does not signal a group id that may be reused.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            Stop();
            throw std::runtime_error("smbd ended at once: " + FileTail(output) + FileTail(folder / "logs/smbd.log"));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            throw std::runtime_error("smbd does not answer on port " + std::to_string(port_) + ": " +
                                     FileTail(output) + FileTail(folder / "logs/smbd.log"));
        }
        std::this_thread::sleep_for(50ms);
    }
}

SambaServer::~SambaServer() { Stop(); }

std::string SambaServer::ShareUnc() const { return "\\\\127.0.0.1:" + std::to_string(port_) + "\\" + kShare; }

void SambaServer::Stop() {
    // Closing the lifeline first gives smbd end of input, the same way it ends when the test
    // process dies.
    if (lifeline_ >= 0) ::close(std::exchange(lifeline_, -1));
    if (pid_ <= 0) return;
    // smbd's children share its process group. Until smbd is reaped its pid, and so the group's
    // id, cannot be reused, so stragglers are killed through the group before the final wait.
    ::kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    siginfo_t info{};
    while (std::chrono::steady_clock::now() < deadline) {
        info.si_pid = 0;
        // WNOWAIT leaves an exited smbd unreaped. Its pid stays reserved for the SIGKILL to the
        // group below.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    ::kill(-pid_, SIGKILL);
    WaitFor(pid_);
    pid_ = -1;
}

} // namespace testing_support
