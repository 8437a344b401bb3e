#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace updater_testing {

struct TRunResult {
    int ExitCode = -1;
    std::string Output; // standard output and standard error together
};

/// Runs a program (looked up on PATH) to completion with an empty standard input.
TRunResult Run(const std::vector<std::string>& arguments);

/// Like Run, but raises std::runtime_error with the output when the program fails.
std::string RunChecked(const std::vector<std::string>& arguments);

/// Which of the client programs (svn, svnadmin, svnlook) are missing, or empty.
std::string MissingClientPrograms();

/// A port on 127.0.0.1 that had no listener a moment ago.
int FreeLoopbackPort();

/// One file of a commit: Content is written unless CopyFrom names a file to copy (with its
/// permissions, so executables stay executable).
struct TCommitFile {
    std::string Path;
    std::string Content;
    std::filesystem::path CopyFrom;
};

/// A local FSFS repository with a staging working copy for commits; everything in it stays
/// readable by other users (a web server may serve it under another account).
class TSvnRepository {
public:
    /// folder: where the repository ("repo") and the staging working copy ("staging") live.
    explicit TSvnRepository(std::filesystem::path folder);
    std::filesystem::path Path() const { return folder_ / "repo"; }
    std::string FileUrl() const { return "file://" + Path().string(); }
    /// Replaces the repository by a new, empty one (revision 0).
    void Reset();
    /// Commits the files (added or changed) with the message; returns the new revision.
    int Commit(const std::vector<TCommitFile>& files, const std::string& message);
    int Youngest() const;

private:
    void MakeReadableByAll() const;

    std::filesystem::path folder_;
};

/// An Apache httpd with mod_dav_svn of its own, listening on a free loopback port, serving one
/// FSFS repository at "/korin5/" behind Basic authentication for the user "korin" with the
/// password "tkwFarnoce". The server runs in its own process group with a generated
/// configuration in a temporary folder; Stop (and the destructor) always ends it.
///
/// It listens on 127.0.0.1 and 127.0.0.2, so a working copy can be relocated between two
/// "servers" that hold the same repository.
class TSvnHttpServer {
public:
    /// Why the server cannot run on this machine (a missing program or module), or empty.
    static std::string MissingPrerequisites();

    /// baseFolder: where the server's temporary folder is made (it must stay for its lifetime);
    /// when run as root and other users cannot reach it, /tmp is used instead.
    explicit TSvnHttpServer(std::filesystem::path baseFolder);
    ~TSvnHttpServer();
    TSvnHttpServer(const TSvnHttpServer&) = delete;
    TSvnHttpServer& operator=(const TSvnHttpServer&) = delete;

    /// Starts httpd and waits until it accepts connections; raises std::runtime_error with its
    /// error log when it does not come up.
    void Start();
    void Stop();
    bool Running() const { return pid_ > 0; }

    int Port() const { return port_; }
    /// Process id of the server's parent process; -1 when stopped.
    int Pid() const { return pid_; }
    /// "http://<host>:<port>/korin5/".
    std::string Url(const std::string& host = "127.0.0.1") const;
    /// The served repository.
    TSvnRepository& Repository() { return repository_; }

private:
    std::filesystem::path root_;
    TSvnRepository repository_;
    int port_ = 0;
    int pid_ = -1;
};

} // namespace updater_testing
