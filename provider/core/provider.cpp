/*
 * Builds the provider of one system root: it normalises the root, installs it when allowed and
 * opens its database. It then creates the log, access control, context and the two namespaces'
 * handler tables in that order, each depending on the ones before. Connections run as sessions
 * kept in sessions_ under sessionsMutex_; Shutdown and the destructor abort them and wait on
 * sessionsChanged_, which Serve signals as each session ends. A root that is not installed gets
 * only a discarding log and a worker pool, so Context() and Namespace() return null.
 */
#include "provider/core/provider.h"

#include "platform/base/system_root.h"
#include "platform/wmi/error.h"
#include "provider/core/schemas.h"
#include "provider/core/session.h"
#include "provider/handlers/handlers.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#ifndef TESSARO_SERVER_VERSION
#define TESSARO_SERVER_VERSION "3.9.1.7"
#endif

namespace provider {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using nlohmann::json;

std::string ServerVersion() { return TESSARO_SERVER_VERSION; }

namespace {

// One namespace's schema from its embedded documents; the later documents add classes to the
// first (the test-only classes).
wmi::Schema LoadSchema(const std::vector<std::string_view>& names) {
    // The first document becomes the base as a whole; later ones contribute only their classes.
    // names.front() needs a non-empty list, which both callers give.
    json merged;
    for (std::string_view name : names) {
        json document = json::parse(EmbeddedSchema(name));
        if (merged.is_null()) {
            merged = std::move(document);
            continue;
        }
        if (document.value("namespace", "") != merged.value("namespace", "")) {
            throw std::logic_error("schema " + std::string(name) + " is for another namespace");
        }
        for (json& cls : document["classes"]) merged["classes"].push_back(std::move(cls));
    }
    return wmi::Schema::FromJson(merged, names.front());
}

std::string HostName() {
    char name[256] = {};
    // One byte is held back so the buffer still ends in a terminator when gethostname truncates
    // without one. A failure or an empty name gives "localhost".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

} // namespace

Provider::Provider(ProviderOptions options) : root_(options.root), testMode_(options.testMode) {
    if (root_.empty() || !root_.is_absolute()) {
        throw ProviderError(WBEM_E_INVALID_PARAMETER, "The system root must be an absolute path.", root_.string());
    }
    // "/srv/root/" keeps its trailing slash after lexically_normal and has an empty filename;
    // parent_path then gives "/srv/root", so both spellings compare equal to SystemRoot().
    root_ = root_.lexically_normal();
    if (!root_.has_filename()) root_ = root_.parent_path();
    // The environment is only written when it differs: other threads may be reading it.
    if (platform::SystemRoot().lexically_normal() != root_) ::setenv("TESSARO_ROOT", root_.c_str(), 1);
    layout_ = provider::Layout(root_);

    const std::string version = ServerVersion();
    const auto install = [&] {
        Install(root_, options.installingUser.value_or(DefaultInstallingUser()),
                options.installDir.value_or(ProgramFolder()), version);
    };
    // Two cases count as not installed: no database file, and a database without the InstalledAt
    // record. Either case is installed when allowed; otherwise the provider is served with only a
    // discarding log and a pool.
    if (!HasDatabase(root_)) {
        if (!options.installIfNew) {
            log_ = std::make_unique<Log>();
            pool_ = std::make_unique<WorkerPool>();
            return;
        }
        install();
    }
    database_ = Database::Open(layout_.database, false);
    if (!database_->Info(kInfoInstalledAt)) {
        if (!options.installIfNew) {
            log_ = std::make_unique<Log>();
            pool_ = std::make_unique<WorkerPool>();
            return;
        }
        install();
    }
    installed_ = true;
    log_ = std::make_unique<Log>(layout_.logFile);
    access_ = std::make_unique<AccessControl>(
        *database_, options.membership ? std::move(options.membership) : MembershipTest(IsMemberOfAccount));
    context_ = std::make_unique<ProviderContext>(layout_, testMode_, version, HostName(), *database_, *log_, *access_,
                                                 activities_);

    std::vector<std::string_view> tessaro = {"root_tessaro"};
    if (testMode_) tessaro.push_back("test_diagnostics");
    // In test mode the test-only classes are merged into the Tessaro namespace's schema.
    tessaro_ = std::make_unique<HandlerTable>(LoadSchema(tessaro));
    cimv2_ = std::make_unique<HandlerTable>(LoadSchema({"root_cimv2"}));
    Registrar registrar(*context_, *tessaro_, *cimv2_);
    RegisterAllHandlers(registrar);

    pool_ = std::make_unique<WorkerPool>();
    log_->Write("provider " + version + " serving " + root_.string() + (testMode_ ? " (test mode)" : ""));
}

Provider::~Provider() {
    // Unlike Shutdown, which gives up after the grace period, this waits without limit for every
    // session to leave the set, and only then releases the pool the sessions use.
    Shutdown();
    {
        std::unique_lock lock(sessionsMutex_);
        sessionsChanged_.wait(lock, [&] { return sessions_.empty(); });
    }
    pool_.reset();
}

HandlerTable* Provider::Namespace(std::string_view name) {
    for (HandlerTable* table : {tessaro_.get(), cimv2_.get()}) {
        if (table && wmi::EqualNames(table->Namespace(), name)) return table;
    }
    return nullptr;
}

void Provider::Serve(std::unique_ptr<wmi::Transport> transport, uid_t peer) {
    auto session = std::make_shared<Session>(*this, std::move(transport), peer, NextConnectionId());
    {
        std::lock_guard lock(sessionsMutex_);
        // Checking stopping_ and inserting under the mutex that Shutdown takes means a session is
        // either in the set when Shutdown aborts them all, or sees stopping_ and is aborted here.
        if (stopping_) {
            session->Abort();
            return;
        }
        sessions_.insert(session);
    }
    session->Run();
    std::lock_guard lock(sessionsMutex_);
    sessions_.erase(session);
    sessionsChanged_.notify_all();
}

void Provider::ServeSocket(int fd, std::optional<uid_t> peer) {
    if (!peer) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        // SO_PEERCRED gives the user of the process at the other end of a Unix socket.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
            log_->Write("a connection without peer credentials was closed");
            ::close(fd);
            return;
        }
        peer = credentials.uid;
    }
    Serve(std::make_unique<wmi::FdTransport>(fd, fd), *peer);
}

wmi::StreamServer Provider::StreamServer(std::optional<uid_t> peer) {
    // This always passes a peer, so in-process connections run as the given user or as this
    // process's user and are never looked up by credentials. The callback holds this, so the
    // provider must outlive it.
    return [this, peer](int fd) { ServeSocket(fd, peer.value_or(::getuid())); };
}

void Provider::Shutdown(std::chrono::milliseconds grace) {
    std::unique_lock lock(sessionsMutex_);
    // exchange tells the first call apart, so "provider stopped" is logged at most once, and only
    // for an installed root. wait_for releases the lock while waiting, so ending sessions can
    // erase themselves.
    const bool first = !stopping_.exchange(true);
    for (const auto& session : sessions_) session->Abort();
    if (!sessionsChanged_.wait_for(lock, grace, [&] { return sessions_.empty(); })) {
        log_->Write("shutdown: calls still running after the grace period");
    } else if (first && installed_) {
        log_->Write("provider stopped");
    }
}

void Provider::DropConnections() {
    std::lock_guard lock(sessionsMutex_);
    for (const auto& session : sessions_) session->Abort();
}

std::shared_ptr<wmi::Services> InProcessLocator::ConnectServer(std::string_view namespacePath,
                                                               const wmi::ConnectOptions& options) {
    return wmi::ConnectInProcess(provider_.StreamServer(peer_), namespacePath, options);
}

} // namespace provider
