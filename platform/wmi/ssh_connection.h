#pragma once

// The remote connection: the provider on another computer, reached through ssh.

#include "platform/wmi/connection.h"
#include "platform/wmi/services.h"

#include <memory>
#include <string>

namespace platform::wmi {

/// Runs `ssh <server> tessaro-provider --stdio` ($TESSARO_SSH in place of ssh) and opens the
/// connection over its standard streams. Throws CallFailure as OpenConnection does.
std::shared_ptr<Services> ConnectRemote(const std::string& server, const ConnectionOptions& options);

} // namespace platform::wmi
