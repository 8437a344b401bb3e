#pragma once

// Digests of single revisions of a repository reached through Subversion's repository access
// layer, so that a slave (file:// URL) and its master (the master's sync URL over HTTPS) can be
// compared revision by revision without either side's storage details (deltification, packing,
// sharding) mattering.

#include "provider/replication/client_identity.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace provider::replication {

struct RevisionDigest {
    /// SHA-256 (hex) of what the revision changes: the paths added, replaced, deleted or
    /// modified, their copy sources, node property changes and the checksums of changed texts.
    std::string contents;
    /// SHA-256 (hex) of the revision properties, svnsync's own (svn:sync-*) left out.
    std::string properties;
    bool operator==(const RevisionDigest&) const = default;
};

/// How a session reaches an HTTPS master: this server's client certificate, and whether the
/// master's certificate is checked against the replication trust bundle (`mutual`) or accepted.
struct RemoteAccess {
    ClientIdentity identity;
    bool mutual = false;
};

/// One session to one repository. Failures throw svn::Failure (libsvn's message chain);
/// a cancellation fails with svn::CancelledCode().
class RevisionDigester {
public:
    /// Opens a session to `url` (file:// without `remote`). `cancelled` (may be empty) is polled
    /// while data travels.
    RevisionDigester(const std::string& url, const std::optional<RemoteAccess>& remote,
                     std::function<bool()> cancelled = {});
    ~RevisionDigester();
    RevisionDigester(const RevisionDigester&) = delete;
    RevisionDigester& operator=(const RevisionDigester&) = delete;

    std::uint64_t Youngest();
    RevisionDigest Digest(std::uint64_t revision);
    /// The revision property `name` of `revision`, or nothing when it is not set.
    std::optional<std::string> RevisionProperty(std::uint64_t revision, const std::string& name);

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

/// The file:// URL of a local repository folder.
std::string FileUrl(const std::filesystem::path& folder);

} // namespace provider::replication
