#pragma once

// The hosts of an OpenSSH client configuration, as the computer pickers offer them: every name
// of a "Host" line that is not a pattern, with the "HostName" its block gives it (empty when it
// gives none). "Match" blocks and included files are not followed.

#include <filesystem>
#include <string>
#include <vector>

struct SshConfigHost {
    std::string alias;
    std::string hostName;

    friend bool operator==(const SshConfigHost&, const SshConfigHost&) = default;
};

/// The hosts of the configuration text, in the order they appear, each once.
std::vector<SshConfigHost> ParseSshConfigHosts(const std::string& text);

/// The hosts of the user's configuration (~/.ssh/config); none when it cannot be read.
std::vector<SshConfigHost> UserSshConfigHosts();
