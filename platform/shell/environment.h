#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

/// The environment a program started for the user `uid` gets, as "NAME=value" entries.
/// With `inherit`, the caller's environment; without it, only the caller's session variables
/// (display and bus addresses, XDG_*, locale, TZ, TERM, TESSARO_ROOT). Either way HOME, USER,
/// LOGNAME and SHELL come from the user's entry (SHELL /bin/sh when it names none) and PATH is
/// the caller's when inherited, else the usual login path (with the sbin folders for root).
/// Returns ERROR_SUCCESS, ERROR_NONE_MAPPED for a uid without an entry, or the error met.
std::uint32_t UserEnvironment(uid_t uid, bool inherit, std::vector<std::string>& environment);

} // namespace platform
