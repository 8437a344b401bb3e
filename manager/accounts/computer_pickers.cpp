/*
 * Builds the list of computers the pickers offer and filters it by a typed prefix. KnownComputers
 * merges the recent servers with the user's OpenSSH hosts into one list with no repeated names.
 * Matching keeps the entries whose name starts with the prefix, ignoring case, and decides whether
 * the value read back is the name or the host name. The two picker dialogs differ only in that
 * choice.
 */
#include "manager/accounts/computer_pickers.h"

#include "manager/accounts/ssh_config_hosts.h"
#include "manager/client/user_settings.h"

#include <algorithm>
#include <cctype>

namespace {

// The picture of a server in bitmap 101.
constexpr int kComputerImage = 0;
// The only kind both pickers offer.
constexpr std::uint32_t kComputers = 1;

// Compares character by character through tolower; an empty prefix matches every name. Example:
// "Build01" matches "bu", but not "build02".
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char x, char y) {
               // The cast keeps bytes above 127 from reaching tolower as negative values, which it
               // does not accept.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<PickerKind> ComputerKinds() { return {{kComputers, QStringLiteral("&Computers")}}; }

// The known computers whose name starts with `prefix`; `hostNames` picks the value read back.
std::vector<PickedObject> Matching(const std::string& prefix, bool hostNames) {
    std::vector<PickedObject> found;
    // Each entry is a copy, so overwriting its value leaves the merged list untouched.
    for (PickedObject computer : KnownComputers()) {
        if (!StartsWithNoCase(computer.name, prefix)) continue;
        // Without host names, the value read back is the display name, replacing any OpenSSH
        // HostName.
        if (!hostNames) computer.value = computer.name;
        found.push_back(std::move(computer));
    }
    return found;
}

} // namespace

std::vector<PickedObject> KnownComputers() {
    std::vector<PickedObject> computers;
    auto known = [&](const std::string& name) {
        // Linear search by exact, case-sensitive name.
        return std::any_of(computers.begin(), computers.end(), [&](const PickedObject& c) { return c.name == name; });
    };
    for (const RecentServer& server : ListRecentServers()) {
        // Unnamed and repeated recent servers are skipped.
        if (!server.name.empty() && !known(server.name)) {
            computers.push_back({server.name, "Recently managed", server.name, kComputerImage});
        }
    }
    for (const SshConfigHost& host : UserSshConfigHosts()) {
        // A host without a HostName is reached by its alias.
        const std::string hostName = host.hostName.empty() ? host.alias : host.hostName;
        // An alias already listed gets the host name as its value instead of a second row, and a
        // later host with the same alias overwrites it. Example: recent "build" plus Host build
        // with HostName build.lan give one row "build" whose value is build.lan.
        if (known(host.alias)) {
            for (PickedObject& computer : computers) {
                if (computer.name == host.alias) computer.value = hostName;
            }
            continue;
        }
        computers.push_back({host.alias, "OpenSSH configuration", hostName, kComputerImage});
    }
    return computers;
}

CComputerPickerDlg::CComputerPickerDlg() : CObjectPickerDlg(QStringLiteral("Select Computer"), ComputerKinds(), false) {}

CObjectPickerDlg::Found CComputerPickerDlg::Search(const std::string& prefix, std::uint32_t) {
    // The kinds mask is ignored, as only one kind exists.
    return {Matching(prefix, false), false};
}

CWindowsComputerPickerDlg::CWindowsComputerPickerDlg()
    : CObjectPickerDlg(QStringLiteral("Select Computer"), ComputerKinds(), false) {}

CObjectPickerDlg::Found CWindowsComputerPickerDlg::Search(const std::string& prefix, std::uint32_t) {
    return {Matching(prefix, true), false};
}

bool CWindowsComputerPickerDlg::GetHostName(std::string& hostName) const {
    if (ChosenValues().empty()) return false;
    hostName = ChosenValues().front();
    return true;
}
