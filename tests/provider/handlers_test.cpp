// Pieces of the built-in handlers that read the system.

#include "provider/handlers/network_adapters.h"
#include "provider/handlers/version_info.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <deque>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

namespace provider_test {
namespace {

// The version is the text after "Apache/" in the banner, up to the next space or line end; output
// with no such banner, as when the program is missing, gives an empty string rather than an error.
TEST(ApacheVersion, ReadFromTheVersionBanner) {
    EXPECT_EQ(provider::ParseApacheVersion("Server version: Apache/2.4.72 (Debian)\nServer built: x\n"), "2.4.72");
    EXPECT_EQ(provider::ParseApacheVersion("Server version: Apache/2.2.34\n"), "2.2.34");
    EXPECT_EQ(provider::ParseApacheVersion("apache2: command not found"), "");
}

// An interface address list built by hand, as getifaddrs would return it.
class AddressList {
public:
    // Each call appends one entry with its own address storage. Without an address, ifa_addr and
    // ifa_netmask stay null, as for an interface that has none. A colon in the address picks IPv6,
    // as in "fe80::1". Whenever an address is given, a mask of the same family must be given too,
    // because it is parsed the same way.
    void Add(const char* name, unsigned flags, const char* address = nullptr, const char* mask = nullptr) {
        auto& entry = entries_.emplace_back();
        auto& storage = storage_.emplace_back();
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        if (!address) return;
        if (std::strchr(address, ':')) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage.address);
            v6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, address, &v6->sin6_addr);
            auto* m6 = reinterpret_cast<sockaddr_in6*>(&storage.mask);
            m6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, mask, &m6->sin6_addr);
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage.address);
            v4->sin_family = AF_INET;
            inet_pton(AF_INET, address, &v4->sin_addr);
            auto* m4 = reinterpret_cast<sockaddr_in*>(&storage.mask);
            m4->sin_family = AF_INET;
            inet_pton(AF_INET, mask, &m4->sin_addr);
        }
        entry.ifa_addr = reinterpret_cast<sockaddr*>(&storage.address);
        entry.ifa_netmask = reinterpret_cast<sockaddr*>(&storage.mask);
    }
    // Imitates the AF_PACKET entry that getifaddrs lists for a link layer. sll_halen is the byte
    // count, so 6 for a MAC address. The entry is always up and has no netmask.
    void AddLink(const char* name, std::initializer_list<unsigned char> mac) {
        auto& entry = entries_.emplace_back();
        auto& storage = storage_.emplace_back();
        auto* link = reinterpret_cast<sockaddr_ll*>(&storage.address);
        link->sll_family = AF_PACKET;
        link->sll_halen = static_cast<unsigned char>(mac.size());
        std::copy(mac.begin(), mac.end(), link->sll_addr);
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = IFF_UP;
        entry.ifa_addr = reinterpret_cast<sockaddr*>(&storage.address);
    }
    const ifaddrs* Head() {
        // Entries are chained only here, so call Head after the last Add. The last entry's
        // ifa_next stays null from value-initialisation, which ends the list.
        for (std::size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ifa_next = &entries_[i + 1];
        return entries_.empty() ? nullptr : &entries_.front();
    }

private:
    struct Storage {
        sockaddr_storage address{};
        sockaddr_storage mask{};
    };
    // Deques keep element addresses fixed as entries are appended, which matters because ifa_next
    // and ifa_addr point into them.
    std::deque<ifaddrs> entries_;
    std::deque<Storage> storage_;
};

TEST(NetworkAdapters, GroupedPerInterfaceWithIpv4First) {
    AddressList list;
    list.AddLink("eth9", {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC});
    list.Add("eth9", IFF_UP, "fe80::1", "ffff:ffff:ffff:ffff::");
    list.Add("lo9", IFF_UP | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0");
    list.Add("eth9", IFF_UP, "192.168.1.5", "255.255.255.0");
    list.Add("eth9", IFF_UP, "10.0.0.5", "255.0.0.0");
    list.Add("down9", 0);
    // eth9's entries are interleaved with lo9's, yet the expected adapters come out in order of
    // first appearance: eth9, lo9, down9.
    const auto adapters = provider::AdaptersFrom(list.Head());
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].name, "eth9");
    EXPECT_EQ(adapters[0].macAddress, "00:11:22:AA:BB:CC");
    // Within an adapter, IPv4 addresses come first in list order, then IPv6.
    EXPECT_EQ(adapters[0].addresses, (std::vector<std::string>{"192.168.1.5", "10.0.0.5", "fe80::1"}));
    // An IPv6 mask is given as a prefix length: ffff:ffff:ffff:ffff:: has 64 one bits, so "64".
    // IPv4 masks stay dotted.
    EXPECT_EQ(adapters[0].subnets, (std::vector<std::string>{"255.255.255.0", "255.0.0.0", "64"}));
    EXPECT_TRUE(adapters[0].up);
    EXPECT_EQ(adapters[1].addresses, (std::vector<std::string>{"127.0.0.1"}));
    EXPECT_TRUE(adapters[2].addresses.empty());
    EXPECT_FALSE(adapters[2].up);
}

} // namespace
} // namespace provider_test
