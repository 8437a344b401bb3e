#pragma once

// Downloading a URL into a local file, with the result codes of the URL-download interface the
// console's callers classify (INET_E_*).

#include "platform/base/hresult.h"

#include <functional>
#include <string>

namespace platform {

inline constexpr HRESULT INET_E_INVALID_URL = HResult(0x800C0002);
inline constexpr HRESULT INET_E_NO_SESSION = HResult(0x800C0003);
inline constexpr HRESULT INET_E_CANNOT_CONNECT = HResult(0x800C0004);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = HResult(0x800C0005);
inline constexpr HRESULT INET_E_OBJECT_NOT_FOUND = HResult(0x800C0006);
inline constexpr HRESULT INET_E_DATA_NOT_AVAILABLE = HResult(0x800C0007);
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = HResult(0x800C0008);
inline constexpr HRESULT INET_E_AUTHENTICATION_REQUIRED = HResult(0x800C0009);
inline constexpr HRESULT INET_E_CONNECTION_TIMEOUT = HResult(0x800C000B);
inline constexpr HRESULT INET_E_INVALID_REQUEST = HResult(0x800C000C);
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = HResult(0x800C000D);
inline constexpr HRESULT INET_E_SECURITY_PROBLEM = HResult(0x800C000E);
inline constexpr HRESULT INET_E_REDIRECT_FAILED = HResult(0x800C0014);
inline constexpr HRESULT INET_E_INVALID_CERTIFICATE = HResult(0x800C0019);

/// Answers true when a running download should be given up.
using DownloadCancelled = std::function<bool()>;

/// Downloads `url` (http or https, redirections followed) into a new file of its own in the
/// temporary folder and returns S_OK with the file's path in `filePath`; the caller deletes the
/// file. Blocking; callable from any thread. `cancelled` (may be empty) is asked about once a
/// second and between transfers; a cancelled download returns E_ABORT.
///
/// Failures leave no file behind and return: INET_E_CANNOT_CONNECT (refused or unreachable),
/// INET_E_RESOURCE_NOT_FOUND (the host name is unknown), INET_E_CONNECTION_TIMEOUT,
/// INET_E_DOWNLOAD_FAILURE (the connection broke), INET_E_INVALID_URL, INET_E_UNKNOWN_PROTOCOL,
/// INET_E_INVALID_CERTIFICATE, INET_E_SECURITY_PROBLEM (other TLS failures),
/// INET_E_REDIRECT_FAILED; for an HTTP answer of 400 and above: INET_E_OBJECT_NOT_FOUND (404,
/// 410), INET_E_AUTHENTICATION_REQUIRED (401, 407), E_ACCESSDENIED (403), INET_E_INVALID_REQUEST
/// (other 4xx), INET_E_DATA_NOT_AVAILABLE (5xx); a Win32 HRESULT when the file cannot be written;
/// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) with error information saying so when the transfer
/// library is not installed; E_FAIL for anything else.
HRESULT DownloadToCacheFile(const std::string& url, std::string& filePath, const DownloadCancelled& cancelled = {});

} // namespace platform
