#pragma once

// The remote connection: the provider on another computer, reached through ssh as
// `ssh [-l USER] [-p PORT] HOST tessaro-provider --stdio`. The ssh command is $TESSARO_SSH
// (a command line, split as a shell would, without expansion) or "ssh". Logins to one
// destination share one ssh connection through a control socket in a folder private to the
// calling user, so that repeated calls cost a round trip rather than a login.

#include "platform/wmi/computer_name.h"
#include "platform/wmi/connection.h"
#include "platform/wmi/services.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::wmi {

/// The folder of the control sockets: $XDG_RUNTIME_DIR/tessaro-ssh, else
/// ~/.cache/tessaro/ssh; made 0700 when missing. Nothing (with `why`) when it is not a real
/// folder (a link, another file), not owned by the calling user or open to others: the
/// connection is then not shared.
std::optional<std::filesystem::path> PrivateControlFolder(std::string* why = nullptr);

/// The whole ssh command line (argv, program first) for `computer`. Throws CallFailure
/// (E_INVALIDARG) when $TESSARO_SSH is set but empty, blank or cannot be split.
std::vector<std::string> SshCommand(const ComputerName& computer, const ConnectionOptions& options);

/// Runs the ssh command and opens the connection over its standard streams. Throws CallFailure
/// as OpenConnection does; the texts name the computer and carry ssh's own message.
std::shared_ptr<Services> ConnectRemote(const ComputerName& computer, const ConnectionOptions& options);

} // namespace platform::wmi
