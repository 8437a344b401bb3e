#pragma once

// The management provider of one system root: its schemas and handlers, its state (database,
// access control, activities, log) and the connections it serves. The daemon (main.cpp) puts
// it behind a Unix socket or standard input and output; tests serve it in-process:
//
//   testing_support::TempRoot temp;                       // TESSARO_ROOT -> temp.path()/root
//   provider::Provider server({.root = temp.path() / "root", .testMode = true});
//   auto services = platform::wmi::ConnectInProcess(server.StreamServer(), "\\\\.\\root\\Tessaro");
//   // or: provider::InProcessLocator locator(server); platform::wmi::SetLocator(&locator);
//
// Handlers are registered in one place, RegisterAllHandlers (handlers/all_handlers.cpp).

#include "platform/wmi/in_process.h"
#include "platform/wmi/transport.h"
#include "provider/core/access.h"
#include "provider/core/activities.h"
#include "provider/core/context.h"
#include "provider/core/database.h"
#include "provider/core/dispatcher.h"
#include "provider/core/handler_table.h"
#include "provider/core/install.h"
#include "provider/core/log.h"
#include "provider/core/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>

namespace provider {

/// The version the provider reports as the server's.
std::string ServerVersion();

struct ProviderOptions {
    /// The system root; must be absolute. The process's TESSARO_ROOT is pointed at it, so
    /// that every layer reading the root from the environment (the registry) uses the same.
    std::filesystem::path root;
    /// Also loads and serves the test-only classes (Tessaro_Diagnostics...).
    bool testMode = false;
    /// Installs a root that is not installed yet. Without it such a root is served as "not
    /// installed": every connection is refused with WBEM_E_INVALID_NAMESPACE.
    bool installIfNew = true;
    /// Recorded as the installing user at installation; default DefaultInstallingUser().
    std::optional<uid_t> installingUser;
    /// Recorded as InstallDir at installation; default the running program's folder.
    std::optional<std::filesystem::path> installDir;
    /// Decides group and well-known memberships for the admins list; default by the user
    /// database (IsMemberOfAccount).
    MembershipTest membership;
};

class Session;

class Provider {
public:
    /// Opens (and when allowed installs) the root, loads the schemas and registers every
    /// handler. Throws ProviderError when the root cannot be used.
    explicit Provider(ProviderOptions options);
    /// Shutdown() with the default grace period.
    ~Provider();
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    bool Installed() const { return installed_; }
    const RootLayout& Layout() const { return layout_; }
    /// Null when the root is not installed.
    const ProviderContext* Context() const { return context_.get(); }
    Log& Logger() { return *log_; }
    /// The handler table of a namespace (case-insensitive), or null.
    HandlerTable* Namespace(std::string_view name);

    /// Serves one connection until it ends, the peer being the user `peer`. Returns at once
    /// (closing the stream) after Shutdown.
    void Serve(std::unique_ptr<platform::wmi::Transport> transport, uid_t peer);
    /// Serves a connected socket (taken over); the peer is known by its credentials, or is
    /// `peer` when given.
    void ServeSocket(int fd, std::optional<uid_t> peer = std::nullopt);
    /// For platform::wmi::ConnectInProcess: serves each socket as ServeSocket(fd, peer).
    platform::wmi::StreamServer StreamServer(std::optional<uid_t> peer = std::nullopt);

    /// Ends every connection: cancels every call, closes the streams and waits up to `grace`
    /// for the calls to finish. Later connections are refused. Idempotent.
    void Shutdown(std::chrono::milliseconds grace = std::chrono::seconds(10));
    /// Closes every connection at once, as if the provider had died: the peers see their
    /// streams end mid-call. Running calls are cancelled; nothing waits for them.
    void DropConnections();

    // Used by the sessions.
    WorkerPool& Pool() { return *pool_; }
    bool Stopping() const { return stopping_.load(); }
    std::uint64_t NextConnectionId() { return nextConnection_++; }

private:
    std::filesystem::path root_;
    RootLayout layout_;
    bool installed_ = false;
    bool testMode_;
    std::unique_ptr<Log> log_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<AccessControl> access_;
    ActivityTable activities_;
    std::unique_ptr<ProviderContext> context_;
    std::unique_ptr<HandlerTable> tessaro_;
    std::unique_ptr<HandlerTable> cimv2_;
    std::unique_ptr<WorkerPool> pool_;

    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> nextConnection_{1};
    std::mutex sessionsMutex_;
    std::condition_variable sessionsChanged_;
    std::set<std::shared_ptr<Session>> sessions_;
};

/// A locator that connects every namespace path (whatever computer it names) to `provider`
/// in-process, as the user `peer` (default: this process's user).
class InProcessLocator final : public platform::wmi::Locator {
public:
    explicit InProcessLocator(Provider& provider, std::optional<uid_t> peer = std::nullopt)
        : provider_(provider), peer_(peer) {}
    std::shared_ptr<platform::wmi::Services> ConnectServer(std::string_view namespacePath,
                                                           const platform::wmi::ConnectOptions& options) override;

private:
    Provider& provider_;
    std::optional<uid_t> peer_;
};

} // namespace provider
