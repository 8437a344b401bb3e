#pragma once

// A slave's requests to its master's replication listener (libcurl): authenticated by this
// server's replication certificate (TLS client certificate) or by its Kerberos host identity
// (Negotiate over TLS, host_identity.h). Every failure is a ProviderError carrying the probable reason of the table in README.md.

#include "provider/replication/client_identity.h"
#include "provider/replication/host_identity.h"
#include "provider/replication/master_address.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace provider::replication {

/// What a master says about one of its repositories. Answers are taken only with plain values:
/// the UUID is hexadecimal digits and '-', the URL empty or an http(s) URL of printable
/// characters without blanks, quotes, backslashes or angle brackets; anything else fails with
/// reason 5 like any answer that is not a replication listener's.
struct MasterInfo {
    std::string uuid;
    std::uint64_t youngest = 0;
    std::uint64_t generation = 0;
    /// The repository's public URL on the master's main web server.
    std::string url;
};

class MasterClient {
public:
    MasterClient(MasterAddress address, ClientIdentity identity, bool mutual);
    /// Authenticates with the ticket in `host`'s credential cache (the master's certificate is not
    /// checked: the realm's mutual authentication stands for it). The master refusing the
    /// ticket (HTTP 401) is reason 9.
    MasterClient(MasterAddress address, HostCredential host);

    MasterInfo Info(const std::string& repository) const;
    /// Returns when the master is past `after` or its generation differs, or after its own
    /// time-out (25 s), or early when `cancel` becomes true (checked at least every 200 ms): it then throws
    /// ProviderError::Cancelled().
    MasterInfo Wait(const std::string& repository, std::uint64_t after, std::uint64_t generation,
                    const std::atomic<bool>& cancel) const;
    /// The name of the master repository with that UUID, for a master renamed on its server (a
    /// name svn::CheckRepositoryName accepts, else reason 5).
    std::string Find(const std::string& uuid) const;

    const MasterAddress& Address() const { return address_; }

private:
    MasterAddress address_;
    std::optional<ClientIdentity> identity_;
    std::optional<HostCredential> host_;
    bool mutual_ = false;
};

} // namespace provider::replication
