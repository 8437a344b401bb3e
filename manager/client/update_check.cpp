/*
 * Builds the update-service address, reads the service's XML reply from a file into an
 * UpdateRequestResult, and turns download failures into a CheckFailed result with a message.
 * ParseResponse walks the document with a reader and sub-tree readers. It requires a root Response
 * element, treats an Update child as an available update and fills in its fields, and skips every
 * other element. ReadUpdateResponse then rejects a result whose fields don't match its status, so
 * callers get either a consistent result or the single parse-failure message.
 */
#include "manager/client/update_check.h"

#include "manager/client/exception.h"
#include "manager/client/hresult_text.h"
#include "manager/client/url.h"
#include "manager/client/xml_reader.h"
#include "platform/base/text_format.h"
#include "platform/base/win32_error.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kParseFailure = "failed to parse server response.";

// Closes the descriptor when it leaves scope, including when parsing throws; it cannot be copied,
// so the descriptor is closed only once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

/// The local time of a decimal tick count; empty when the text is not one.
std::optional<SYSTEMTIME> ReleaseDate(const std::string& text) {
    std::uint64_t ticks = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, ticks);
    // The whole text must be digits that fit in 64 bits: "123x" leaves stop before end, and an
    // overflow sets error, so both give no date.
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    // A failed conversion to local time gives no date rather than failing the whole read.
    try {
        return SystemTimeToTzSpecificLocalTime(FileTimeToSystemTime(FILETIME{ticks}));
    } catch (const Exception&) {
        return std::nullopt;
    }
}

void ReadUpdate(XmlReader& response, UpdateRequestResult& result) {
    std::optional<std::string> date;
    XmlSubTreeReader update(response);
    while (update.Read()) {
        if (!update.IsStartElement()) continue;
        // Children are matched by name in any order; a repeated element overwrites the earlier
        // text, and unknown children are skipped with their whole subtree.
        if (update.IsElement("Version")) result.version = update.ReadElementText();
        else if (update.IsElement("Date")) date = update.ReadElementText();
        else if (update.IsElement("LearnMore")) result.informationPath = update.ReadElementText();
        else if (update.IsElement("Download")) result.downloadPath = update.ReadElementText();
        else update.SkipSubtree();
    }
    // A date that cannot be converted leaves releaseDate empty, which IsConsistent then rejects
    // for an available update.
    if (date) result.releaseDate = ReleaseDate(*date);
}

UpdateRequestResult ParseResponse(const std::string& path) {
    // O_CLOEXEC keeps the descriptor from being inherited by child processes.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw Win32Exception(platform::Win32ErrorFromErrno(errno), "Cannot open file '%s'", path.c_str());
    XmlReader reader = OpenXml(file.get());
    // Skips non-element nodes up to the first element, which must be Response.
    while (reader.Read() && !reader.IsStartElement()) {}
    if (!reader.IsElement("Response")) throw SimpleException("%s", kParseFailure);

    UpdateRequestResult result;
    // Stays NoUpdate unless an Update element is found.
    result.status = UpdateRequestResult::NoUpdate;
    XmlSubTreeReader response(reader);
    while (response.Read()) {
        if (!response.IsStartElement()) continue;
        if (response.IsElement("Update")) {
            result.status = UpdateRequestResult::UpdateAvailable;
            ReadUpdate(response, result);
        } else {
            response.SkipSubtree();
        }
    }
    return result;
}

bool IsConsistent(const UpdateRequestResult& result) {
    const bool anyText = !result.version.empty() || !result.informationPath.empty() || !result.downloadPath.empty();
    const bool allTexts = !result.version.empty() && !result.informationPath.empty() && !result.downloadPath.empty();
    // An available update needs all three texts and a date. Any other status must have none of
    // them, so a NoUpdate reply that carries a Version is rejected.
    if (result.status == UpdateRequestResult::UpdateAvailable) return allTexts && result.releaseDate.has_value();
    return !anyText && !result.releaseDate;
}

UpdateRequestResult Failed(std::string message) {
    UpdateRequestResult result;
    result.status = UpdateRequestResult::CheckFailed;
    result.errorMessage = std::move(message);
    return result;
}

bool IsOneOf(std::uint32_t code, std::initializer_list<std::uint32_t> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

} // namespace

std::string UpdateServiceUrl() {
    const char* overridden = std::getenv(kUpdateServiceUrlVariable);
    // An unset or empty variable falls back to the built-in address.
    return overridden && *overridden ? overridden : kBuiltInUpdateServiceUrl;
}

std::string UpdateCheckUrl(const std::string& serviceUrl, const std::string& serverVersion) {
    return platform::Format("%s?Version=%s", serviceUrl.c_str(), serverVersion.c_str());
}

UpdateRequestResult ReadUpdateResponse(const std::string& path) {
    try {
        UpdateRequestResult result = ParseResponse(path);
        // An inconsistent result ends in the same failure as a parse exception.
        if (IsConsistent(result)) return result;
    } catch (const Exception&) {
    }
    return Failed(kParseFailure);
}

UpdateRequestResult DownloadFailureResult(HRESULT hr) {
    // Codes in the first list are reported as an unexpected server response, and those in the
    // second as a connection error, each with the code in eight hex digits: 0x800C0007 gives
    // "unexpected server response. (0x800C0007)". Any other code gets HResultText.
    const std::uint32_t code = HResultBits(hr);
    if (IsOneOf(code, {0x800C0002, 0x800C0006, 0x800C0007, 0x800C000A, 0x800C000C, 0x800C000D, 0x800C000E, 0x800C0014,
                       0x800C0015, 0x800C0019})) {
        return Failed(platform::Format("unexpected server response. (0x%8.8X)", code));
    }
    if (IsOneOf(code, {0x800C0003, 0x800C0004, 0x800C0005, 0x800C0008, 0x800C000B, 0x800C000F, 0x800C0016, 0x800C0100,
                       0x800C0300})) {
        return Failed(platform::Format("connection error. (0x%8.8X)", code));
    }
    return Failed(HResultText(hr));
}

std::string VendorPageUrl(const std::string& path) {
    UrlComponents components;
    components.scheme = "https";
    components.host = kVendorWebHost;
    components.port = 443;
    // A query or fragment in the path stays one instead of being escaped into the path.
    const std::size_t extra = path.find_first_of("?#");
    // substr(0, npos) keeps the whole path when there is no ? or #; for "/a?b=1", the path is "/a"
    // and extraInfo is "?b=1".
    components.path = path.substr(0, extra);
    if (extra != std::string::npos) components.extraInfo = path.substr(extra);
    return CreateUrl(components, platform::ICU_ESCAPE);
}
