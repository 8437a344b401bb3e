/*
 * Reads this computer's interface address list through getifaddrs and presents one
 * Win32_NetworkAdapterConfiguration instance per interface in root\CIMV2. AdaptersFrom walks the
 * list once and groups its entries by interface name. For each interface it collects IPv4 address
 * and mask pairs, IPv6 address and prefix pairs, and a MAC address, then flattens the pairs into
 * the adapter's parallel address and subnet lists. ListNetworkAdapters owns the list and frees it
 * after conversion. Get and Enumerate both call it again on every request, so no adapter state is
 * kept between calls.
 */
#include "provider/handlers/network_adapters.h"

#include "provider/handlers/handlers.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

namespace provider {

namespace {

// Counts the leading one bits and stops at the first zero bit: a mask of eight 0xff bytes followed
// by zeros gives 64.
int PrefixLength(const in6_addr& mask) {
    int bits = 0;
    for (const std::uint8_t byte : mask.s6_addr) {
        for (int bit = 7; bit >= 0; --bit) {
            if (!(byte & (1 << bit))) return bits;
            ++bits;
        }
    }
    return bits;
}

// Keeps IPv4 and IPv6 pairs apart while walking, so IPv4 addresses come first whatever order the
// list has.
struct Collected {
    NetworkAdapter adapter;
    std::vector<std::pair<std::string, std::string>> v4;
    std::vector<std::pair<std::string, std::string>> v6;
};

} // namespace

std::vector<NetworkAdapter> AdaptersFrom(const ifaddrs* list) {
    std::vector<Collected> collected;
    // Finds the interface by a linear search on its name and appends a new one when none matches.
    // The returned reference is valid only until the next call, since appending can move the
    // elements.
    const auto adapterOf = [&](const ifaddrs* entry) -> Collected& {
        for (Collected& c : collected) {
            if (c.adapter.name == entry->ifa_name) return c;
        }
        Collected c;
        c.adapter.name = entry->ifa_name;
        // if_nametoindex gives 0 when the name is unknown.
        c.adapter.index = ::if_nametoindex(entry->ifa_name);
        collected.push_back(std::move(c));
        return collected.back();
    };
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        Collected& c = adapterOf(entry);
        // Any entry of the interface with IFF_UP marks it up, and entries without an address still
        // count for this.
        if (entry->ifa_flags & IFF_UP) c.adapter.up = true;
        if (!entry->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        switch (entry->ifa_addr->sa_family) {
        case AF_INET: {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            // An address that cannot be formatted is skipped; a missing netmask leaves the subnet
            // empty.
            if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) break;
            char mask[INET_ADDRSTRLEN] = {};
            if (entry->ifa_netmask) {
                const auto* netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
                ::inet_ntop(AF_INET, &netmask->sin_addr, mask, sizeof mask);
            }
            c.v4.emplace_back(text, mask);
            break;
        }
        case AF_INET6: {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (!::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text)) break;
            std::string prefix;
            if (entry->ifa_netmask) {
                // The IPv6 subnet is the prefix length as text, such as "64".
                prefix = std::to_string(PrefixLength(reinterpret_cast<const sockaddr_in6*>(entry->ifa_netmask)->sin6_addr));
            }
            c.v6.emplace_back(text, prefix);
            break;
        }
        case AF_PACKET: {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // Only six-byte hardware addresses are taken and an all-zero one is skipped; a later
            // packet entry for the same interface overwrites the MAC.
            if (link->sll_halen != 6) break;
            bool zero = true;
            for (int i = 0; i < 6; ++i) zero = zero && link->sll_addr[i] == 0;
            if (zero) break;
            char mac[18];
            std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", link->sll_addr[0], link->sll_addr[1],
                          link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
            c.adapter.macAddress = mac;
            break;
        }
        default:
            break;
        }
    }
    std::vector<NetworkAdapter> adapters;
    for (Collected& c : collected) {
        // Pairs are split into two parallel vectors, so subnets[i] belongs to addresses[i].
        for (auto* family : {&c.v4, &c.v6}) {
            for (auto& [address, subnet] : *family) {
                c.adapter.addresses.push_back(std::move(address));
                c.adapter.subnets.push_back(std::move(subnet));
            }
        }
        adapters.push_back(std::move(c.adapter));
    }
    return adapters;
}

std::vector<NetworkAdapter> ListNetworkAdapters() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    auto adapters = AdaptersFrom(list);
    ::freeifaddrs(list);
    return adapters;
}

namespace {

Object AdapterObject(Request& request, const NetworkAdapter& adapter) {
    Object object = request.Spawn("Win32_NetworkAdapterConfiguration");
    object.Put("Index", Value::UInt32(adapter.index));
    object.Put("InterfaceIndex", Value::UInt32(adapter.index));
    object.Put("Description", Value::String(adapter.name));
    object.Put("SettingID", Value::String(adapter.name));
    if (!adapter.macAddress.empty()) object.Put("MACAddress", Value::String(adapter.macAddress));
    const bool hasAddresses = !adapter.addresses.empty();
    // IPEnabled needs both the up flag and at least one address; IPAddress and IPSubnet are left
    // unset when there are no addresses.
    object.Put("IPEnabled", Value::Boolean(adapter.up && hasAddresses));
    if (hasAddresses) {
        object.Put("IPAddress", Value::StringArray(adapter.addresses));
        object.Put("IPSubnet", Value::StringArray(adapter.subnets));
    }
    return object;
}

} // namespace

void RegisterNetworkAdapters(Registrar& registrar) {
    registrar.Cimv2()
        .Class("Win32_NetworkAdapterConfiguration")
        .Get([](Request& request, const Object& keys) -> std::optional<Object> {
            const std::uint32_t index = keys.Get("Index").GetUInt32();
            for (const NetworkAdapter& adapter : ListNetworkAdapters()) {
                if (adapter.index == index) return AdapterObject(request, adapter);
            }
            return std::nullopt;
        })
        .Enumerate([](Request& request) {
            std::vector<Object> objects;
            for (const NetworkAdapter& adapter : ListNetworkAdapters()) objects.push_back(AdapterObject(request, adapter));
            return objects;
        });
}

} // namespace provider
