/*
 * Reads the user's OpenSSH client configuration and extracts each Host alias with its HostName.
 * Words splits a line into words. ParseSshConfigHosts keeps the indices of the hosts that the
 * latest Host line added, so a following HostName line applies only to them. A Match line ends the
 * current block without starting a new one.
 */
#include "manager/accounts/ssh_config_hosts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool EqualsNoCase(const std::string& a, const char* b) {
    const std::string other(b);
    // ssh keywords are case-insensitive, so "host", "HOST" and "Host" all match. A length mismatch
    // returns false before any characters are compared.
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The words of a line: blank-separated, "key=value" split at the first '=', double quotes kept
// together; a '#' outside quotes starts a comment.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    // Only the first '=' splits, because first turns false once the keyword is flushed. For
    // example, "HostName=a=b" gives "HostName" and "a=b".
    bool first = true;
    auto flush = [&] {
        if (!word.empty()) words.push_back(word);
        word.clear();
    };
    for (const char c : line) {
        if (c == '"') {
            // Quote marks toggle quoting and are dropped, so the quoted text "my host" becomes the
            // single word my host.
            quoted = !quoted;
        } else if (!quoted && c == '#') {
            break;
        } else if (!quoted && (std::isspace(static_cast<unsigned char>(c)) || (c == '=' && first))) {
            flush();
            if (!words.empty()) first = false;
        } else {
            word += c;
        }
    }
    flush();
    return words;
}

// A name with '*', '?' or '!' is a pattern or a negation, not a host that can be offered.
bool IsPattern(const std::string& name) { return name.find_first_of("*?!") != std::string::npos; }

} // namespace

std::vector<SshConfigHost> ParseSshConfigHosts(const std::string& text) {
    std::vector<SshConfigHost> hosts;
    std::vector<std::size_t> block;  // the hosts of the current Host line
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        if (EqualsNoCase(words[0], "Host")) {
            // Each Host line starts a new block, even when all of its names are patterns or
            // already known.
            block.clear();
            for (std::size_t i = 1; i < words.size(); ++i) {
                if (IsPattern(words[i])) continue;
                const auto known = std::find_if(hosts.begin(), hosts.end(),
                                                [&](const SshConfigHost& host) { return host.alias == words[i]; });
                // A repeated alias keeps its first entry and stays out of the new block. In "Host
                // a / HostName x / Host a / HostName y", a keeps x.
                if (known != hosts.end()) continue;
                block.push_back(hosts.size());
                hosts.push_back({words[i], {}});
            }
        } else if (EqualsNoCase(words[0], "Match")) {
            block.clear();
        } else if (EqualsNoCase(words[0], "HostName") && words.size() > 1) {
            for (const std::size_t index : block) {
                if (hosts[index].hostName.empty()) hosts[index].hostName = words[1];
            }
        }
    }
    return hosts;
}

std::vector<SshConfigHost> UserSshConfigHosts() {
    const char* home = std::getenv("HOME");
    // A missing or empty HOME gives no hosts instead of a path relative to the working directory.
    if (!home || !*home) return {};
    std::ifstream in(std::filesystem::path(home) / ".ssh" / "config");
    if (!in) return {};
    std::ostringstream text;
    // The whole file is read at once, so the parser sees the same text as when it is called
    // directly.
    text << in.rdbuf();
    return ParseSshConfigHosts(text.str());
}
