// tessaro-repository-worker [--as UID:GID] run
//
// Works on repositories for the provider with an identity that cannot do more than the web
// server can: started by a provider that runs as root, it takes the web server's user and group
// (and no other groups) before it touches a repository, so hook scripts that account may have
// written never run as root, and links it may have planted are followed with its rights only.
// The request comes as JSON on standard input; progress and the answer go as JSON lines to
// standard output (provider/svn/worker_protocol.h). A provider that hands over a folder the
// worker could not reach by its path passes it open as descriptor 3 (/proc/self/fd/3).
// Exit status: 0 with an answer written, 1 when no answer could be given, 2 for bad usage.

#include "provider/svn/worker_protocol.h"
#include "provider/svn/repository.h"
#include "provider/svn/revision_properties.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
};

std::optional<Identity> ParseIdentity(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    Identity identity;
    const auto parse = [](std::string_view part, auto& number) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        return !part.empty() && error == std::errc() && end == part.data() + part.size();
    };
    if (!parse(text.substr(0, colon), identity.uid) || !parse(text.substr(colon + 1), identity.gid)) return std::nullopt;
    return identity;
}

// Takes the identity for good: real, effective and saved ids, and the group list.
bool Become(const Identity& identity) {
    if (identity.uid == 0) return false;
    if (::setgroups(1, &identity.gid) != 0 || ::setresgid(identity.gid, identity.gid, identity.gid) != 0 ||
        ::setresuid(identity.uid, identity.uid, identity.uid) != 0) {
        return false;
    }
    uid_t real = 0, effective = 0, saved = 0;
    ::getresuid(&real, &effective, &saved);
    return real == identity.uid && effective == identity.uid && saved == identity.uid && ::setuid(0) != 0;
}

void Fail(const std::string& text) { std::fprintf(stderr, "tessaro-repository-worker: %s\n", text.c_str()); }

} // namespace

int main(int argc, char** argv) {
    std::optional<Identity> identity;
    int next = 1;
    if (argc == 4 && std::string_view(argv[1]) == "--as") {
        identity = ParseIdentity(argv[2]);
        if (!identity) {
            Fail("--as takes UID:GID.");
            return kExitUsage;
        }
        next = 3;
    }
    if (argc != next + 1 || std::string_view(argv[next]) != "run") {
        Fail("usage: tessaro-repository-worker [--as UID:GID] run < REQUEST");
        return kExitUsage;
    }
    if (identity && !Become(*identity)) {
        Fail("cannot take the identity " + std::string(argv[2]) + ": " + std::strerror(errno));
        return kExitFailure;
    }
    if (::geteuid() == 0) {
        Fail("refusing to work on repositories as root.");
        return kExitFailure;
    }
    ::umask(027);
    if (::chdir("/") != 0) return kExitFailure;

    namespace svn = provider::svn;
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    svn::WorkerRequest request;
    try {
        request = svn::DecodeRequest(input);
    } catch (const std::invalid_argument& error) {
        Fail(error.what());
        return kExitFailure;
    }
    // Not even the folder can be reached: nothing in it is this identity's to change, and the
    // caller decides who works on it instead.
    struct stat info {};
    if (::stat(svn::PathToReach(request).c_str(), &info) != 0 && errno == EACCES) {
        std::cout << svn::EncodeUnreachable() << std::flush;
        return std::cout ? 0 : kExitFailure;
    }
    try {
        if (const auto* commit = std::get_if<svn::CommitRequest>(&request)) {
            std::cout << svn::EncodeDone(
                svn::CommitFolderChanges(commit->repository, commit->changes, commit->author, commit->message));
        } else if (const auto* property = std::get_if<svn::RevisionPropertyRequest>(&request)) {
            svn::SetRevisionProperty(property->repository, property->revision, property->name, property->value);
            std::cout << svn::EncodeDone(0);
        } else {
            const auto& copy = std::get<svn::HotCopyRequest>(request);
            svn::HotCopy(copy.source, copy.target, [](std::int64_t revision) {
                if (revision >= 0) std::cout << svn::EncodeProgress(revision) << std::flush;
                return true;  // the provider ends the process to cancel
            });
            std::cout << svn::EncodeDone(0);
        }
    } catch (const svn::Failure& failure) {
        std::cout << svn::EncodeFailed(failure);
    }
    std::cout << std::flush;
    return std::cout ? 0 : kExitFailure;
}
