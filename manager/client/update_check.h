#pragma once

// The update check's pieces that need no session: where the update service is, the request URL,
// reading the service's answer and the texts of a failed download. The model runs the check
// (model_update.cpp).
//
// The answer is an XML document with the root element `Response`; an optional child `Update`
// holds `Version`, `Date` (a decimal count of 100-nanosecond ticks since 1601-01-01 UTC),
// `LearnMore` (the information path) and `Download` (the download path). Other children of
// either element are skipped with their subtrees.

#include "manager/client/datetime.h"
#include "platform/base/hresult.h"

#include <cstdint>
#include <optional>
#include <string>

/// The update service used unless the environment variable TESSARO_UPDATE_URL names another one.
inline constexpr const char* kBuiltInUpdateServiceUrl = "https://www.tessaro-server.com/server/UpdateCheck.ashx";
inline constexpr const char* kUpdateServiceUrlVariable = "TESSARO_UPDATE_URL";
/// The vendor's web server, on which the information and download paths of an answer lie
/// (https, port 443).
inline constexpr const char* kVendorWebHost = "www.tessaro-server.com";

/// The last update check's outcome, kept by the model and replaced by every check.
struct UpdateRequestResult {
    enum Status : std::uint32_t { Unknown = 0, UpdateAvailable = 1, NoUpdate = 2, CheckFailed = 3 };
    std::uint32_t status = Unknown;
    std::string version;
    /// The release date in local time; empty when the answer had none.
    std::optional<SYSTEMTIME> releaseDate;
    std::string informationPath;
    std::string downloadPath;
    /// With CheckFailed: why.
    std::string errorMessage;
};

/// The update service address: TESSARO_UPDATE_URL when set and not empty, else the built-in one.
std::string UpdateServiceUrl();

/// "<service>?Version=<server version>".
std::string UpdateCheckUrl(const std::string& serviceUrl, const std::string& serverVersion);

/// The answer in the file at `path`: UpdateAvailable with the update's fields, or NoUpdate. A
/// file that cannot be read, is not such a document, or breaks the rules (an update needs a
/// version, a valid date, an information and a download path) gives CheckFailed with
/// "failed to parse server response.". Never throws.
UpdateRequestResult ReadUpdateResponse(const std::string& path);

/// CheckFailed for a download that failed with `hr`: "unexpected server response. (0x%8.8X)" or
/// "connection error. (0x%8.8X)" for the URL-download codes of those kinds, else the code's
/// system text.
UpdateRequestResult DownloadFailureResult(HRESULT hr);

/// https://<vendor web host>/<path>, escaped as needed. Raises Win32Exception when the path
/// cannot be put into a URL.
std::string VendorPageUrl(const std::string& path);
