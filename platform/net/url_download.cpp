/*
 * Downloads a URL into a fresh temporary file using one blocking libcurl easy transfer.
 * DownloadToCacheFile obtains the function table, makes a unique file with mkstemp, and passes the
 * open FILE to Download. Download sets up the transfer and maps curl's result and then the HTTP
 * status to HRESULTs through FromCurl and FromHttpStatus. A Transfer record shared by the write
 * and progress callbacks carries the file, the first write error and the cancellation test. When
 * anything fails, the file is unlinked.
 */
#include "platform/net/url_download.h"

#include "platform/base/error_info.h"
#include "platform/base/win32_error.h"
#include "platform/net/curl_library.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace platform {

namespace {

// A connection that is not made within this many seconds ends as CURLE_OPERATION_TIMEDOUT, which
// maps to INET_E_CONNECTION_TIMEOUT.
constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower than this many bytes a second for the stall time is given up.
constexpr long kStallBytesPerSecond = 1;
// Together with kStallBytesPerSecond, a transfer that averages under 1 byte a second over a
// 60-second window is ended with the same timeout code.
constexpr long kStallSeconds = 60;
// A sixth redirection fails with CURLE_TOO_MANY_REDIRECTS, which maps to INET_E_REDIRECT_FAILED.
constexpr long kMaxRedirections = 5;
// ERROR_MOD_NOT_FOUND: the transfer library is not installed.
constexpr HRESULT kModuleNotFound = HResultFromWin32(126);

// library is declared before curl, so it is bound before easy_init runs. A null curl means
// easy_init failed, and the destructor then skips cleanup.
struct CurlHandle {
    const CurlLibrary& library;
    CURL* curl = library.easy_init();
    ~CurlHandle() {
        if (curl) library.easy_cleanup(curl);
    }
};

// Reached by both callbacks through curl's opaque data pointer; it lives on Download's stack for
// the whole of easy_perform.
struct Transfer {
    std::FILE* file = nullptr;
    int writeError = 0;
    const DownloadCancelled* cancelled = nullptr;
};

// Returning anything other than the full byte count makes curl stop with CURLE_WRITE_ERROR. The
// errno is saved (EIO when fwrite left it at 0) so FromCurl can report the file system's reason
// instead of E_FAIL.
std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    if (std::fwrite(data, 1, bytes, transfer.file) != bytes) {
        transfer.writeError = errno ? errno : EIO;
        return 0;
    }
    return bytes;
}

int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<Transfer*>(context);
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which becomes E_ABORT.
    // An empty std::function tests false, so it never cancels.
    return (*transfer.cancelled && (*transfer.cancelled)()) ? 1 : 0;
}

// Curl codes not listed here all become E_FAIL.
HRESULT FromCurl(CURLcode code, const Transfer& transfer) {
    switch (code) {
    case CURLE_OK: return S_OK;
    case CURLE_ABORTED_BY_CALLBACK: return E_ABORT;
    case CURLE_WRITE_ERROR:
        return transfer.writeError ? HResultFromWin32(Win32ErrorFromErrno(transfer.writeError)) : E_FAIL;
    case CURLE_OUT_OF_MEMORY: return E_OUTOFMEMORY;
    case CURLE_URL_MALFORMAT: return INET_E_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return INET_E_UNKNOWN_PROTOCOL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return INET_E_RESOURCE_NOT_FOUND;
    case CURLE_COULDNT_CONNECT: return INET_E_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return INET_E_CONNECTION_TIMEOUT;
    case CURLE_TOO_MANY_REDIRECTS: return INET_E_REDIRECT_FAILED;
    case CURLE_PEER_FAILED_VERIFICATION: return INET_E_INVALID_CERTIFICATE;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return INET_E_SECURITY_PROBLEM;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY: return INET_E_DOWNLOAD_FAILURE;
    default: return E_FAIL;
    }
}

HRESULT FromHttpStatus(long status) {
    // Every status below 400 counts as success, including 0 when no response code was recorded.
    if (status < 400) return S_OK;
    switch (status) {
    case 401:
    case 407: return INET_E_AUTHENTICATION_REQUIRED;
    case 403: return E_ACCESSDENIED;
    case 404:
    case 410: return INET_E_OBJECT_NOT_FOUND;
    // Example: 418 gives INET_E_INVALID_REQUEST, and 503 gives INET_E_DATA_NOT_AVAILABLE.
    default: return status < 500 ? INET_E_INVALID_REQUEST : INET_E_DATA_NOT_AVAILABLE;
    }
}

HRESULT Download(const CurlLibrary& library, const std::string& url, std::FILE* file,
                 const DownloadCancelled& cancelled) {
    CurlHandle handle{library};
    if (!handle.curl) return E_OUTOFMEMORY;
    CURL* curl = handle.curl;
    Transfer transfer{file, 0, &cancelled};
    library.easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Both the first request and every redirection target are limited to http and https.
    library.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    library.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    library.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    library.easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirections);
    // With NOSIGNAL set, curl raises no signals for its timeouts, which lets transfers run on any
    // thread.
    library.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    library.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    library.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    library.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    library.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    library.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    library.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    library.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Without NOPROGRESS set to 0, curl never calls the transfer-info callback, and cancellation
    // would never be checked.
    library.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    // Transport failures are checked before the HTTP status. An error page's body may already be
    // in the file, but the caller unlinks the file when a failure is returned.
    if (const HRESULT hr = FromCurl(library.easy_perform(curl), transfer); FAILED(hr)) return hr;
    long status = 0;
    // If easy_getinfo fails, status stays 0 and the transfer counts as successful.
    library.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (const HRESULT hr = FromHttpStatus(status); FAILED(hr)) return hr;
    // Flushing here reports a write failure in data still buffered by stdio before success is
    // claimed.
    if (std::fflush(file) != 0) return HResultFromWin32(Win32ErrorFromErrno(errno));
    return S_OK;
}

} // namespace

HRESULT DownloadToCacheFile(const std::string& url, std::string& filePath, const DownloadCancelled& cancelled) {
    const CurlLibrary* library = nullptr;
    try {
        library = &CurlLibrary::Get();
    } catch (const CurlLibraryMissing& missing) {
        // Turns the load failure into error information plus
        // HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) for the caller.
        SetErrorInfo(MakeErrorInfo(missing.what()));
        return kModuleNotFound;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return HResultFromWin32(Win32ErrorFromErrno(error.value()));
    std::string path = (folder / "tessaro-download-XXXXXX").string();
    // mkstemp replaces the six X's in place, which is why it writes into path's own buffer; the
    // file it creates did not exist before.
    const int fd = mkstemp(path.data());
    if (fd < 0) return HResultFromWin32(Win32ErrorFromErrno(errno));
    // If fdopen fails, the descriptor is closed and the empty file removed, so nothing is left
    // behind.
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int failure = errno;
        close(fd);
        unlink(path.c_str());
        return HResultFromWin32(Win32ErrorFromErrno(failure));
    }

    HRESULT hr = Download(*library, url, file, cancelled);
    // fclose always runs to release the file. Its error replaces only a success, so a download
    // failure keeps its own code.
    if (std::fclose(file) != 0 && SUCCEEDED(hr)) hr = HResultFromWin32(Win32ErrorFromErrno(errno));
    if (FAILED(hr)) {
        unlink(path.c_str());
        return hr;
    }
    // filePath is assigned only on success; on every failure path it is left untouched.
    filePath = std::move(path);
    return S_OK;
}

} // namespace platform
