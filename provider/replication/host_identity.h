#pragma once

// This server's Kerberos host identity, for replication authenticated by the realm ("Active
// Directory" in the console): the keys of its host principal `host/<fqdn>@REALM` in a host
// keytab, and a ticket-granting ticket obtained from them into a credential cache of the
// replication client's own.
//
// The host keytab is $ROOT/conf/host.keytab, or the file the REG_SZ value `HostKeytab` of the
// "halyxsvc" key names (for instance the system's /etc/krb5.keytab on a joined host). It must be
// a regular file owned by root (or the provider's own account) that no other account may read or
// write; it is opened once, without following links, and only that open file is used.

#include "provider/core/install.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace provider::replication {

/// The keytab holding this server's host keys (see above).
std::filesystem::path HostKeytab(const RootLayout& layout);

/// The keytab the replication listener accepts Negotiate with: the web server's HTTP service
/// keytab, $ROOT/conf/http.keytab (the web server's workers read it; the host keytab stays
/// root's alone).
std::filesystem::path ListenerKeytab(const RootLayout& layout);
/// The listener keytab when it is a regular file (not a link) that other accounts cannot read or
/// write; the listener then admits slaves by their host principal too.
std::optional<std::filesystem::path> UsableListenerKeytab(const RootLayout& layout);

struct HostCredential {
    /// "host/<fqdn>@REALM".
    std::string principal;
    /// The credential cache holding its ticket-granting ticket ("FILE:<path>").
    std::string ccache;
    std::chrono::system_clock::time_point expires;
};

/// The host principal of this server: the host principal of the keytab whose host name is this
/// computer's (fully qualified or short), else the keytab's first host principal. Throws
/// ProviderError with ProbableReason 14 when there is no keytab or it holds no host principal,
/// 11 when it is not safe to use or cannot be read.
std::string HostPrincipal(const RootLayout& layout);

/// A valid ticket-granting ticket of the host principal, obtained from the keytab when the cache
/// has none, holds another principal's, or the one it holds runs out soon (within a quarter of its
/// lifetime, at most ten minutes). The cache lives in an owner-only folder below the run folder and
/// is replaced atomically, so a process reading it never sees half a cache. Thread-safe.
/// Throws ProviderError: reasons of HostPrincipal, and 11 with a text naming Kerberos when the
/// realm gives no ticket (its KDC does not answer, it does not know the principal, the keytab's
/// key is not the realm's, the clocks differ).
HostCredential AcquireHostCredential(const RootLayout& layout);

/// Makes sure `credential`'s cache holds a ticket for the web service of `host` (HTTP/<host>, as
/// the master's listener is known to the realm), asking the realm for one when it does not; what
/// Negotiate then sends needs no further word from the realm. Throws ProviderError with reason 11
/// and a text naming Kerberos when the realm gives none.
void AcquireServiceTicket(const HostCredential& credential, const std::string& host);

/// Host principals as the access file lists them: partner accounts named "<host>$" (the
/// computer-account form a joined host's name service shows, or a system account an
/// administrator creates for a slave) give "<host>" in lower case; any other account, or a name
/// with characters a host name cannot have, gives nothing.
std::string PartnerHostName(const std::string& accountName);

} // namespace provider::replication
