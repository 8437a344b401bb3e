#pragma once

// The replication service's TLS client identity, shared by its workers: prepared once and again
// only when what it is made from may have changed (the settings of "halyxsvc" in the registry,
// the server's replication certificates), or while preparing it fails.

#include "provider/core/install.h"
#include "provider/core/provider_error.h"
#include "provider/replication/client_identity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace provider::service {

struct IdentityState {
    /// Counts preparations; a worker rebuilds its connection when it changes.
    std::uint64_t version = 0;
    std::optional<replication::ClientIdentity> identity;
    /// Why there is no identity.
    std::optional<ProviderError> failure;
};

class IdentityCache {
public:
    using Prepare = std::function<replication::ClientIdentity(const RootLayout&)>;

    explicit IdentityCache(RootLayout layout, Prepare prepare = replication::PrepareClientIdentity);

    /// Prepares the identity when it never was, when the last preparation failed or when its
    /// sources changed since. Never throws.
    void Refresh();
    std::shared_ptr<const IdentityState> Current() const;

private:
    std::string SourcesSignature() const;

    RootLayout layout_;
    Prepare prepare_;
    mutable std::mutex mutex_;
    std::shared_ptr<const IdentityState> current_;
    std::string signature_;
};

} // namespace provider::service
