/*
 * Turns an errno from a network-share operation into a ProviderError with an HRESULT and a message
 * for the user. ThrowShareError covers reaching and opening a share, and ThrowFileError covers an
 * action on a file inside it; both always throw. Details supplies the share URL with the system's
 * text and number for the errno. Every error except a missing file carries kReasonDestination.
 */
#include "provider/backup/smb_error.h"

#include "provider/backup/backup_engine.h"
#include "provider/core/provider_error.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace provider::backup {

namespace {

constexpr std::uint32_t kErrorBadNetPath = 53;
constexpr std::uint32_t kErrorBadNetName = 67;
constexpr std::uint32_t kErrorDiskFull = 112;

// These codes mean the server or the connection is unavailable; both throw functions report them
// as an unreachable network path.
bool IsConnectionError(int error) {
    switch (error) {
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
    case ETIMEDOUT:
    case ENOTCONN:
    case EPIPE:
        return true;
    default:
        return false;
    }
}

std::string Details(int error, const SmbPath& path) {
    return path.Url() + ": " + std::strerror(error) + " (errno " + std::to_string(error) + ")";
}

[[noreturn]] void Throw(HRESULT code, const std::string& description, int error, const SmbPath& path) {
    throw ProviderError(code, description, Details(error, path), kReasonDestination);
}

} // namespace

void ThrowShareError(int error, const SmbPath& path, bool withCredential) {
    const SmbPath share = path.Prefix(0);
    // libsmbclient reports a host name that does not resolve as EINVAL.
    if (IsConnectionError(error) || error == EINVAL) {
        Throw(HResultFromWin32(kErrorBadNetPath),
              "The server '" + path.host + "' of the network folder '" + share.ShareDisplay() +
                  "' cannot be reached.",
              error, share);
    }
    // withCredential picks the text: with credentials given, they may be wrong or lack rights;
    // without them, the server's own account was refused.
    if (error == EACCES || error == EPERM) {
        Throw(E_ACCESSDENIED,
              withCredential ? "Access to the share '" + share.ShareDisplay() +
                                   "' is denied: the user name or password is wrong, or that account may not use "
                                   "the share."
                             : "Access to the share '" + share.ShareDisplay() +
                                   "' is denied to the server's own account. Give a user name and password that "
                                   "may use the share.",
              error, share);
    }
    // Each of these codes is reported as a share that does not exist.
    if (error == ENOENT || error == ENODEV || error == ENXIO || error == ENOTDIR) {
        Throw(HResultFromWin32(kErrorBadNetName),
              "The share '" + share.share + "' does not exist on the server '" + path.host + "'.", error, share);
    }
    // Any other errno gives WBEM_E_FAILED with the system's text.
    Throw(WBEM_E_FAILED, "Cannot use the share '" + share.ShareDisplay() + "': " + std::strerror(error) + ".", error,
          share);
}

// action is a verb put after "Cannot": "delete" gives "Cannot delete '<path>': access is denied.".
void ThrowFileError(int error, const std::string& action, const SmbPath& path) {
    const std::string where = "'" + path.Display() + "'";
    // A missing file gets WBEM_E_NOT_FOUND and, unlike every other case, no reason code.
    if (error == ENOENT) throw ProviderError(WBEM_E_NOT_FOUND, where + " does not exist.", Details(error, path));
    if (error == EACCES || error == EPERM) {
        Throw(E_ACCESSDENIED, "Cannot " + action + " " + where + ": access is denied.", error, path);
    }
    // Running out of space and exceeding a quota are both reported as a full share.
    if (error == ENOSPC || error == EDQUOT) {
        Throw(HResultFromWin32(kErrorDiskFull),
              "Cannot " + action + " " + where + ": the share '" + path.ShareDisplay() + "' is full.", error, path);
    }
    if (IsConnectionError(error)) {
        Throw(HResultFromWin32(kErrorBadNetPath),
              "Cannot " + action + " " + where + ": the connection to the server '" + path.host + "' was lost.",
              error, path);
    }
    Throw(WBEM_E_FAILED, "Cannot " + action + " " + where + ": " + std::strerror(error) + ".", error, path);
}

} // namespace provider::backup
