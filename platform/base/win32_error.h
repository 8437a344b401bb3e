/*
 * Declares the numeric error codes this code base compares against, at global scope and under
 * their Win32 names, plus Win32ErrorFromErrno to turn POSIX failures into them. inline constexpr
 * gives each constant a single definition across translation units.
 */
#pragma once

// Win32 error codes the callers test, and the mapping from POSIX errno values onto them.

#include <cstdint>

// Zero is the only success value, and Win32ErrorFromErrno returns it for errno 0.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
// ERROR_NOT_ENOUGH_MEMORY and ERROR_OUTOFMEMORY are distinct values; Win32ErrorFromErrno yields
// only the former, for ENOMEM.
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_OUTOFMEMORY = 14;
inline constexpr std::uint32_t ERROR_NOT_READY = 21;
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_BAD_NETPATH = 53;
// ERROR_FILE_EXISTS and ERROR_ALREADY_EXISTS differ, and EEXIST maps to ERROR_ALREADY_EXISTS, so a
// caller testing for one will not match the other.
inline constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_BROKEN_PIPE = 109;
inline constexpr std::uint32_t ERROR_DISK_FULL = 112;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr std::uint32_t ERROR_BUSY = 170;
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr std::uint32_t ERROR_MORE_DATA = 234;
// ETIMEDOUT maps to ERROR_WAIT_TIMEOUT.
inline constexpr std::uint32_t ERROR_WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::uint32_t ERROR_DIRECTORY = 267;
inline constexpr std::uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr std::uint32_t ERROR_NO_TOKEN = 1008;
inline constexpr std::uint32_t ERROR_BADDB = 1009;
inline constexpr std::uint32_t ERROR_KEY_DELETED = 1018;
inline constexpr std::uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr std::uint32_t ERROR_SERVICE_DISABLED = 1058;
inline constexpr std::uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr std::uint32_t ERROR_SERVICE_SPECIFIC_ERROR = 1066;
inline constexpr std::uint32_t ERROR_CANCELLED = 1223;
inline constexpr std::uint32_t ERROR_CONNECTION_REFUSED = 1225;
inline constexpr std::uint32_t ERROR_NONE_MAPPED = 1332;
inline constexpr std::uint32_t ERROR_INVALID_SID = 1337;
// Unreachable or down hosts and networks (EHOSTUNREACH, ENETUNREACH, EHOSTDOWN) all map to
// RPC_S_SERVER_UNAVAILABLE.
inline constexpr std::uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;
inline constexpr std::uint32_t RPC_S_CALL_FAILED = 1726;
inline constexpr std::uint32_t EPT_S_NOT_REGISTERED = 1753;
inline constexpr std::uint32_t RPC_S_SEC_PKG_ERROR = 1825;
// Socket errors, as a service that cannot listen reports them.
inline constexpr std::uint32_t WSAEACCES = 10013;
// Like the codes above, these are plain 32-bit values compared with ==. Win32ErrorFromErrno never
// produces them.
inline constexpr std::uint32_t WSAEADDRINUSE = 10048;
inline constexpr std::uint32_t WSAEADDRNOTAVAIL = 10049;

namespace platform {

/// The Win32 error that stands for a POSIX errno value (ERROR_INVALID_PARAMETER for values
/// without a closer match, ERROR_SUCCESS for 0).
std::uint32_t Win32ErrorFromErrno(int error);

} // namespace platform
