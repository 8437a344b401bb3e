/*
 * CModel owns the settings accessor, the listener list and a server session that can be opened at
 * once or on first use. Connect switches the server name, optionally opens the session, and then
 * tells every listener. GetServer opens a deferred session on demand and keeps a failed open as a
 * stored failure, which it rethrows until the next Connect clears it. After each successful open,
 * SessionOpened starts the update check and records the server among the recent ones.
 */
#include "manager/client/model.h"

#include "manager/client/datetime.h"
#include "manager/client/remote_records.h"
#include "manager/client/user_settings.h"

#include <algorithm>

CModel::CModel(std::unique_ptr<IcRegistryAccessor> localSettings) : localSettings_(std::move(localSettings)) {
    // A null accessor is rejected through Raise(E_POINTER), so every other member can use
    // localSettings_ without a check.
    if (!localSettings_) Raise(E_POINTER);
}

CModel::~CModel() = default;

void CModel::Subscribe(IcModelEvents* listener) {
    if (!listener) Raise(E_POINTER);
    const bool present = std::any_of(listeners_.begin(), listeners_.end(),
                                     [&](const Subscription& subscription) { return subscription.listener == listener; });
    // Subscribing the same pointer twice is ignored. Serials only grow and are never reused, so a
    // listener that unsubscribes and subscribes again gets a new serial.
    if (!present) listeners_.push_back({listener, nextSerial_++});
}

void CModel::Unsubscribe(IcModelEvents* listener) {
    // Removing a listener that is not subscribed, including null, does nothing.
    std::erase_if(listeners_, [&](const Subscription& subscription) { return subscription.listener == listener; });
}

bool CModel::IsSubscribed(std::uint64_t serial) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const Subscription& subscription) { return subscription.serial == serial; });
}

void CModel::Connect(const std::string& serverName, bool deferred) {
    // Clearing the stored failure gives the new server a fresh attempt in GetServer.
    storedFailure_.reset();

    // A deferred connect drops any session; GetServer later opens one for serverName_. If building
    // RemoteServer throws, Connect leaves before serverName_ changes or listeners are told.
    if (deferred) session_.reset();
    else session_ = std::make_unique<RemoteServer>(serverName);
    serverName_ = serverName;

    // A failure after the switch is raised once every listener knows of the new server.
    std::unique_ptr<Exception> followUpFailure;
    if (!deferred) {
        try {
            SessionOpened(*session_);
        } catch (const Exception& failure) {
            // Clone keeps the failure past the end of the catch block. It is raised only after the
            // listeners have been told of the switch.
            followUpFailure = failure.Clone();
        }
    }

    auto serverChanged = [](IcModelEvents& listener) { listener.OnServerChanged(); };
    TellListeners(serverChanged);

    if (followUpFailure) followUpFailure->Rethrow();
}

RemoteServer& CModel::GetServer() {
    // A stored failure is rethrown on every call without another attempt until Connect resets it.
    if (storedFailure_) storedFailure_->Rethrow();
    if (!session_) {
        std::unique_ptr<RemoteServer> session;
        try {
            // The session is built in a local, so session_ stays null when construction throws and
            // the failure is stored for later calls.
            session = std::make_unique<RemoteServer>(serverName_);
        } catch (const Exception& failure) {
            storedFailure_ = failure.Clone();
            throw;
        }
        session_ = std::move(session);
        // session_ is set before SessionOpened runs. If SessionOpened throws, nothing is stored,
        // and later calls return the session without running SessionOpened again.
        SessionOpened(*session_);
    }
    return *session_;
}

bool CModel::IsFeatureSupported(ServerFeature feature) { return GetServer().HasFeature(feature); }

std::int32_t CModel::GetLatestFormatNumber(std::uint32_t repositoryType) {
    const RemoteServer& server = GetServer();
    switch (repositoryType) {
    case kRepositoryTypeFsfs: return server.GetLatestFsfsFormat();
    case kRepositoryTypeHalyxMaster:
    case kRepositoryTypeHalyxSlave: return server.GetLatestHalyxFormat();
    // Any other repository type gives 0. GetServer still runs first and can throw.
    default: return 0;
    }
}

void CModel::SessionOpened(const RemoteServer& session) {
    // Both steps run even when the first fails; the first failure is raised.
    std::unique_ptr<Exception> failure;
    try {
        StartUpdateCheck(session.GetVersionString());
    } catch (const Exception& error) {
        failure = error.Clone();
    }
    // An empty server name skips recording it as a recent server.
    if (!session.GetServerName().empty()) {
        try {
            RecordRecentServer(session.GetServerName(), GetSystemTimeAsFileTime());
        } catch (const Exception& error) {
            // Only the first failure is kept; a later one is dropped.
            if (!failure) failure = error.Clone();
        }
    }
    if (failure) failure->Rethrow();
}
