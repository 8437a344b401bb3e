/*
 * Builds the environment list for a program started for a given user. It copies the caller's
 * environ entries, either all of them or only the session ones. It then overrides the identity
 * variables from the user's account entry. Set removes every existing entry for a name before
 * appending the new one, so each name it sets appears exactly once.
 */
#include "platform/shell/environment.h"

#include "platform/accounts/accounts.h"
#include "platform/base/win32_error.h"

#include <algorithm>
#include <string_view>

extern char** environ;

namespace platform {

namespace {

bool IsSessionVariable(std::string_view name) {
    static constexpr std::string_view kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                                  "LANG", "LANGUAGE", "TZ", "TERM", "COLORTERM", "TESSARO_ROOT"};
    // Exact, case-sensitive names, plus any name starting with XDG_ or LC_.
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames) || name.starts_with("XDG_") ||
           name.starts_with("LC_");
}

void Set(std::vector<std::string>& environment, std::string_view name, const std::string& value) {
    const std::string prefix = std::string(name) + "=";
    // The prefix includes '=', so setting USER does not remove a USERNAME= entry.
    std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(prefix); });
    environment.push_back(prefix + value);
}

} // namespace

std::uint32_t UserEnvironment(uid_t uid, bool inherit, std::vector<std::string>& environment) {
    UserEntry user;
    // The account lookup comes first, and the output is assigned only at the end, so a failure
    // leaves `environment` untouched.
    const auto error = FindUser(uid, user);
    if (error != ERROR_SUCCESS) return error;

    std::vector<std::string> result;
    bool hasPath = false;
    // environ may be null. Entries without '=' are skipped.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = text.substr(0, equals);
        // PATH is not a session variable, so without `inherit` it is never copied and the default
        // below always applies.
        if (!inherit && !IsSessionVariable(name)) continue;
        if (name == "PATH") hasPath = true;
        result.emplace_back(text);
    }
    Set(result, "HOME", user.home);
    Set(result, "USER", user.name);
    Set(result, "LOGNAME", user.name);
    Set(result, "SHELL", user.shell.empty() ? "/bin/sh" : user.shell);
    // Only uid 0 gets the sbin folders.
    if (!hasPath)
        Set(result, "PATH",
            uid == 0 ? "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" : "/usr/local/bin:/usr/bin:/bin");
    environment = std::move(result);
    return ERROR_SUCCESS;
}

} // namespace platform
