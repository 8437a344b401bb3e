#pragma once

// Addresses of the help pages the console links to.

#include <cstdint>
#include <string>

namespace help_links {

inline constexpr const char* kFirewallConfiguration = "https://help.tessaro-server.com/kb/configure-firewall-for-remote-administration";
inline constexpr const char* kServerSecuritySettings = "https://help.tessaro-server.com/kb/remote-administration-security";
inline constexpr const char* kRepairManagementService = "https://help.tessaro-server.com/kb/repair-management-infrastructure";
/// Why changes made from the console do not run the repository hooks.
inline constexpr const char* kHooksNotRunFromManager = "https://help.tessaro-server.com/kb/repository-hooks-and-server-manager";

/// The "Learn more about this error" page for a provider's ProbableReason.
inline std::string ForProbableReason(std::uint32_t reason) {
    return "https://help.tessaro-server.com/errors/reason-" + std::to_string(reason);
}

} // namespace help_links
