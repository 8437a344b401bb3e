#pragma once

// The replication windows the create repository wizard opens. They live in a library above this
// one, so whoever opens the wizard hands them over; a window not given tells the user that the
// feature is not available.

#include "manager/client/remote_records.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CModel;

struct CreateWizardReplicationWindows {
    /// How a new slave authenticates to its master, starting from `current`; null when the user
    /// cancelled.
    std::function<std::unique_ptr<RemoteHalyxAuthOptions>(CModel&, const RemoteHalyxAuthOptions& current,
                                                          QWidget* owner)>
        chooseSlaveAuthOptions;
    /// Tells that the mutually authenticated connection to the master failed, with the provider's
    /// message as the details.
    std::function<void(const std::string& message, QWidget* owner)> showSecureConnectionFailure;
    /// Asks for the common name of a certificate-based replicator (after the checks that the
    /// server supports and allows certificate-based replication, `certificateAuthentication`
    /// being this server's switch); none when refused or cancelled. Failures propagate.
    std::function<std::optional<std::string>(CModel&, bool certificateAuthentication,
                                             const std::vector<std::string>& suggestions, QWidget* owner)>
        askCertificateReplicator;
};
