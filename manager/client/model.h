#pragma once

// The per-console model: the session with the managed server, the listeners told about changes,
// and the answers to which features the connected server has. Every node, dialog and page of
// one console instance holds a pointer to the same CModel. Used on the user-interface thread
// only.
//
// States: no session (initially and after a deferred Connect), connected, failed (the failure of
// the last session creation is stored; no session). GetServer moves no-session to connected or
// failed; a deferred Connect moves any state to no-session; an immediate Connect moves any state
// to connected, or on failure leaves the previous session and server name in place (only a
// stored failure is dropped).

#include "manager/client/exception.h"
#include "manager/client/model_events.h"
#include "manager/client/registry_accessor.h"
#include "manager/client/remote_server.h"
#include "manager/client/server_feature.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CModel {
public:
    /// `localSettings` is the server configuration key of this computer; it must not be null.
    explicit CModel(std::unique_ptr<IcRegistryAccessor> localSettings = std::make_unique<RegistryAccessor>());
    virtual ~CModel();

    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    /// Adds a listener (not owned) at the end of the list; one already in the list stays where it
    /// is. A listener added while an event is being raised hears the next event, not that one.
    /// Throws ComException(E_POINTER) for null.
    void Subscribe(IcModelEvents* listener);
    /// Removes a listener; unknown ones are ignored. Safe while an event is being raised, also by
    /// the listener being told or for a listener not told yet, which is then not told.
    void Unsubscribe(IcModelEvents* listener);

    /// Switches to a server (empty name: the local computer). Any stored failure is dropped.
    /// Deferred: the session is dropped and the next GetServer creates one. Immediate: a new
    /// session is created first; if that fails the failure is raised and everything else stays as
    /// it was. On success the update check is started with the server's version and, for a
    /// non-empty name, the name is recorded among the recent servers with the current time.
    /// Then the name is stored and OnServerChanged is raised to every listener; their failures
    /// are swallowed. A failure of the update check or of the recording is raised after that,
    /// with the new session and name in place.
    void Connect(const std::string& serverName, bool deferred);

    /// The session, created for the current server name on first use (as an immediate Connect
    /// does, without OnServerChanged). A failed creation is stored and raised; later calls raise
    /// a copy of it without contacting the server until the next Connect. A failure of the update
    /// check or the recording after a successful creation is raised once; the session is kept.
    RemoteServer& GetServer();

    /// GetServer(), then whether the server has the feature. Throws ComException(E_INVALIDARG)
    /// for a value that is not one of the 21 flags.
    bool IsFeatureSupported(ServerFeature feature);

    /// GetServer(), then the newest format number for repositories of the type: FSFS the latest
    /// FSFS format, HALYX master and slave the latest HALYX format, any other type 0.
    std::int32_t GetLatestFormatNumber(std::uint32_t repositoryType);

    /// The current server name; empty for the local computer.
    const std::string& GetServerName() const { return serverName_; }

    /// The server configuration key of this computer.
    const IcRegistryAccessor& GetLocalSettings() const { return *localSettings_; }

protected:
    /// Starts the update check for a server reporting `serverVersion`: the check reads
    /// DisableUpdateCheck itself and makes no request when it is set; its outcome arrives later
    /// through OnUpdateInfoChanged. Raises only when the check cannot be started.
    virtual void StartUpdateCheck(const std::string& serverVersion);

    /// Tells every listener, in subscription order, through `event(listener)`. A listener's
    /// Exception does not stop the others; once all were told the first such failure is raised.
    template <class Event>
    void Notify(Event&& event) {
        if (std::unique_ptr<Exception> failure = TellListeners(event)) failure->Rethrow();
    }

private:
    struct Subscription {
        IcModelEvents* listener;
        std::uint64_t serial;
    };

    template <class Event>
    std::unique_ptr<Exception> TellListeners(Event& event) {
        const std::vector<Subscription> listeners = listeners_;
        std::unique_ptr<Exception> firstFailure;
        for (const Subscription& subscription : listeners) {
            if (!IsSubscribed(subscription.serial)) continue;
            try {
                event(*subscription.listener);
            } catch (const Exception& failure) {
                if (!firstFailure) firstFailure = failure.Clone();
            }
        }
        return firstFailure;
    }

    bool IsSubscribed(std::uint64_t serial) const;
    // The update check and the recent-server record for a session just created.
    void SessionOpened(const RemoteServer& session);

    std::unique_ptr<IcRegistryAccessor> localSettings_;
    std::vector<Subscription> listeners_;
    std::uint64_t nextSerial_ = 1;
    std::string serverName_;
    std::unique_ptr<Exception> storedFailure_;
    std::unique_ptr<RemoteServer> session_;
};
