#pragma once

// What a CModel tells its listeners. Every event is raised on the user-interface thread, to every
// listener in the order they subscribed, only after the provider call behind it succeeded.
// Listeners override the events they care about; the others do nothing.

#include "manager/client/remote_records.h"

#include <cstdint>
#include <string>
#include <vector>

class IcModelEvents {
public:
    virtual ~IcModelEvents() = default;

    /// A repository was created, imported, restored or created as a slave.
    virtual void OnRepositoryAdded(const std::string& /*name*/) {}
    virtual void OnRepositoryNameChanged(const std::string& /*oldName*/, const std::string& /*newName*/) {}
    /// The asynchronous deletion of a repository completed.
    virtual void OnRepositoryDeleted(const std::string& /*name*/) {}
    /// A conversion to FSFS or HALYX returned 0.
    virtual void OnRepositoryConverted(const std::string& /*name*/) {}
    virtual void OnRepositoryUpgraded(const std::string& /*name*/) {}
    virtual void OnAuthorizationProfileChanged(const std::string& /*repository*/, std::uint32_t /*authorizationSet*/) {}
    /// The explicit rules at `location` were replaced by `rules` (which may be empty).
    virtual void OnPermissionsChanged(const RemotePermissionLocation& /*location*/, std::uint32_t /*authorizationSet*/,
                                      const std::vector<RemoteAccessRule>& /*rules*/) {}
    virtual void OnUserCreated(const std::string& /*name*/) {}
    virtual void OnUserDeleted(const std::string& /*name*/) {}
    virtual void OnGroupCreated(const std::string& /*name*/) {}
    virtual void OnGroupMembersChanged(const std::string& /*name*/) {}
    virtual void OnGroupDeleted(const std::string& /*name*/) {}
    /// A server-wide setting was written (authentication, network, logging, performance, default
    /// backup folder).
    virtual void OnServerSettingsChanged() {}
    /// The model now manages another server (or the same one anew).
    virtual void OnServerChanged() {}
    /// The update check finished and its result replaced the previous one.
    virtual void OnUpdateInfoChanged() {}

protected:
    IcModelEvents() = default;
    IcModelEvents(const IcModelEvents&) = default;
    IcModelEvents& operator=(const IcModelEvents&) = default;
};
