#pragma once

// The network adapters of this computer as Win32_NetworkAdapterConfiguration shows them: one
// per interface, IPv4 addresses before IPv6 ones, each in the order the system lists them.

#include <cstdint>
#include <string>
#include <vector>

struct ifaddrs;

namespace provider {

struct NetworkAdapter {
    std::uint32_t index = 0;  // the interface index
    std::string name;         // e.g. "eth0"
    std::string macAddress;   // "00:11:22:33:44:55", empty when the interface has none
    bool up = false;
    std::vector<std::string> addresses;  // IPv4 first, then IPv6 (without scope)
    std::vector<std::string> subnets;    // per address: the IPv4 mask, or the IPv6 prefix length
};

/// The adapters of an interface address list (as getifaddrs returns it), in the order their
/// interfaces first appear.
std::vector<NetworkAdapter> AdaptersFrom(const ifaddrs* list);

/// The adapters of this computer; empty when they cannot be read.
std::vector<NetworkAdapter> ListNetworkAdapters();

} // namespace provider
