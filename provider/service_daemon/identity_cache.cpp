/*
 * Prepares the client identity on demand and skips that work while nothing it depends on has
 * changed. SourcesSignature flattens the service's registry values and the stat data of the
 * replication certificate folder and its entries into one string. Refresh compares that string
 * with the one stored at the last preparation. It calls prepare_ only when no state was prepared
 * yet, the last one failed, or the signature differs. Each result, identity or failure, is
 * published as a new immutable IdentityState with a higher version, and Current hands out the
 * latest one under the mutex.
 */
#include "provider/service_daemon/identity_cache.h"

#include "platform/registry/registry.h"
#include "provider/certs/replication_store.h"

#include <sys/stat.h>

namespace provider::service {

namespace {

// Where the provider keeps the settings of "halyxsvc".
constexpr char kHalyxKey[] = "SOFTWARE\\Tessaro\\Tessaro Server\\Services\\halyxsvc";

void AppendFileState(std::string& signature, const std::filesystem::path& path) {
    struct stat info {};
    // A missing file still adds "-;", so a file appearing or vanishing changes the signature.
    if (::stat(path.c_str(), &info) != 0) {
        signature += "-;";
        return;
    }
    // Inode, size and nanosecond modification time: replacing the file changes the inode, and
    // rewriting it in place changes the size or the time.
    signature += std::to_string(info.st_ino) + ',' + std::to_string(info.st_size) + ',' +
                 std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + ';';
}

} // namespace

IdentityCache::IdentityCache(RootLayout layout, Prepare prepare)
    : layout_(std::move(layout)), prepare_(std::move(prepare)), current_(std::make_shared<IdentityState>()) {}

std::string IdentityCache::SourcesSignature() const {
    std::string signature;
    using namespace platform::registry;
    Key key;
    std::vector<Value> values;
    // When the key cannot be opened or read, the registry adds nothing to the signature.
    if (Key::Open(Hive::LocalMachine, kHalyxKey, Access::Read, key) == ERROR_SUCCESS && key.Values(values) == ERROR_SUCCESS) {
        for (const Value& value : values) {
            signature += value.name + '=' + std::to_string(value.type) + ':';
            signature.append(value.data.begin(), value.data.end());
            signature += '\n';
        }
    }
    // A record written or removed changes the folder; the files of the record in use are
    // looked at too, in case one is rewritten in place.
    const std::filesystem::path certificates = certs::ReplicationCertificateStore::FolderOf(layout_);
    AppendFileState(signature, certificates);
    std::error_code error;
    // Iteration stops quietly at the first error. The entries come in an unspecified order, so a
    // different order only costs one extra preparation.
    for (std::filesystem::directory_iterator it(certificates, error), end; !error && it != end; it.increment(error)) {
        AppendFileState(signature, it->path());
    }
    return signature;
}

void IdentityCache::Refresh() {
    const std::string signature = SourcesSignature();
    {
        std::lock_guard lock(mutex_);
        // Version 0 means nothing was prepared yet. A stored failure always forces another
        // attempt.
        if (current_->version != 0 && !current_->failure && signature == signature_) return;
    }
    // Preparation runs without the lock, so Current() is never blocked by a slow prepare_.
    auto next = std::make_shared<IdentityState>();
    try {
        next->identity = prepare_(layout_);
    } catch (const ProviderError& error) {
        next->failure = error;
    } catch (const std::exception& error) {
        next->failure = ProviderError(WBEM_E_FAILED, "The replication certificate of this server cannot be prepared.",
                                      error.what());
    }
    std::lock_guard lock(mutex_);
    // The version rises for failures too, so a worker notices every new state.
    next->version = current_->version + 1;
    current_ = std::move(next);
    signature_ = signature;
}

std::shared_ptr<const IdentityState> IdentityCache::Current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

} // namespace provider::service
