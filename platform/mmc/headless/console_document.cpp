/*
 * Converts a ConsoleDocument to and from JSON text using the nlohmann library, and stores it in a
 * file. Writing emits the format tag, the version and one object per item, with snap-in streams
 * encoded as base64. Reading checks the size, tag, version, item count and each item's members,
 * and builds a fresh document that replaces the caller's only when every item passes. Saving
 * writes a hidden temporary file beside the target, gives it the target's permissions, syncs it
 * and renames it into place. Loading reads the file with a size cap and then parses it.
 */
#include "platform/mmc/headless/console_document.h"

#include "platform/base/text_format.h"
#include "platform/base/utf.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kFormat[] = "tessaro-console-document";
constexpr int kVersion = 1;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with "=" padding: each group of three bytes becomes four characters. For the two
// bytes 4D 61, chunk is 0x4D6100, which gives "T", "W", "E" and one "=".
std::string Base64Encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t chunk = std::uint32_t(bytes[i]) << 16 |
                                    (i + 1 < bytes.size() ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                    (i + 2 < bytes.size() ? std::uint32_t(bytes[i + 2]) : 0);
        out.push_back(kAlphabet[chunk >> 18 & 63]);
        out.push_back(kAlphabet[chunk >> 12 & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[chunk >> 6 & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=');
    }
    return out;
}

bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& bytes) {
    // A length that is not a multiple of four, as unpadded input would have, is rejected. Empty
    // text decodes to no bytes and succeeds.
    if (text.size() % 4) return false;
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t chunk = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            std::uint32_t value;
            if (c == '=') {
                // Padding only at the very end, in the last two places.
                if (i + 4 != text.size() || j < 2) return false;
                ++padding;
                value = 0;
            } else {
                if (padding) return false;
                const char* at = std::strchr(kAlphabet, c);
                // strchr also finds the string's own terminator when asked for '\0', so that
                // character must be refused explicitly.
                if (!at || c == '\0') return false;
                value = static_cast<std::uint32_t>(at - kAlphabet);
            }
            chunk = chunk << 6 | value;
        }
        // One "=" drops the group's last byte and two drop the last two, so "TWE=" yields 4D 61.
        bytes.push_back(static_cast<std::uint8_t>(chunk >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(chunk >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(chunk));
    }
    return true;
}

// index counts from zero, while messages number items from 1.
bool ReadGuid(const nlohmann::json& item, const char* member, GUID& guid, std::string& error, std::size_t index) {
    auto found = item.find(member);
    if (found == item.end() || !found->is_string()) {
        error = Format("Item %zu has no \"%s\".", index + 1, member);
        return false;
    }
    auto parsed = ParseGuid(found->get<std::string>());
    if (!parsed) {
        error = Format("Item %zu has a malformed \"%s\".", index + 1, member);
        return false;
    }
    guid = *parsed;
    return true;
}

} // namespace

bool IsAcceptableComputerName(std::string_view name) {
    // The length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
    // counts twice against the 255 limit.
    if (Utf16Length(name) > kMaxComputerNameLength) return false;
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = DecodeUtf8(name, pos);
        // Rejects C0 and C1 control characters, DEL, and U+FFFD.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFFFD) return false;
    }
    return true;
}

std::string WriteConsoleDocument(const ConsoleDocument& document) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : document.items) {
        nlohmann::json entry;
        // Only the members of the item's own kind are written. name is written even when it is
        // empty; stream is written only when hasStream is set.
        if (item.kind == ConsoleDocumentItem::Kind::Snapin) {
            entry["kind"] = "snapin";
            entry["clsid"] = GuidToString(item.clsid);
            entry["name"] = item.name;
            if (item.hasStream) entry["stream"] = Base64Encode(item.stream);
        } else {
            entry["kind"] = "parent";
            entry["nodeType"] = GuidToString(item.nodeType);
            entry["computer"] = item.computer;
        }
        items.push_back(std::move(entry));
    }
    nlohmann::json root{{"format", kFormat}, {"version", kVersion}, {"items", std::move(items)}};
    // The replace handler turns invalid UTF-8 in names into replacement characters instead of
    // throwing. The output is indented by two spaces and ends with a newline.
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool ReadConsoleDocument(std::string_view text, ConsoleDocument& document, std::string& error) {
    if (text.size() > kMaxDocumentSize) {
        error = "The console document is too large.";
        return false;
    }
    // Exceptions are turned off, so malformed JSON comes back as a discarded value instead of
    // throwing.
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        error = "The file is not a console document (it is not well-formed).";
        return false;
    }
    auto format = root.find("format");
    if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormat) {
        error = "The file is not a console document.";
        return false;
    }
    auto version = root.find("version");
    if (version == root.end() || !version->is_number_integer()) {
        error = "The console document has no version.";
        return false;
    }
    // Any other integer version is refused, whether older or newer.
    if (version->get<long long>() != kVersion) {
        error = Format("The console document has version %lld; this console reads version %d.",
                       version->get<long long>(), kVersion);
        return false;
    }
    auto items = root.find("items");
    if (items == root.end() || !items->is_array()) {
        error = "The console document has no item list.";
        return false;
    }
    if (items->size() > kMaxDocumentItems) {
        error = "The console document holds too many items.";
        return false;
    }
    // Items are collected into a local document, and document is assigned only after every item
    // has passed.
    ConsoleDocument parsed;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const auto& entry = (*items)[i];
        if (!entry.is_object()) {
            error = Format("Item %zu is not an object.", i + 1);
            return false;
        }
        auto kind = entry.find("kind");
        if (kind == entry.end() || !kind->is_string()) {
            error = Format("Item %zu has no kind.", i + 1);
            return false;
        }
        ConsoleDocumentItem item;
        const std::string kindText = kind->get<std::string>();
        if (kindText == "snapin") {
            item.kind = ConsoleDocumentItem::Kind::Snapin;
            if (!ReadGuid(entry, "clsid", item.clsid, error, i)) return false;
            // name and stream are optional. When they are absent, name stays empty and hasStream
            // stays false.
            if (auto name = entry.find("name"); name != entry.end()) {
                if (!name->is_string()) {
                    error = Format("Item %zu has a malformed name.", i + 1);
                    return false;
                }
                item.name = name->get<std::string>();
            }
            if (auto stream = entry.find("stream"); stream != entry.end()) {
                if (!stream->is_string() || !Base64Decode(stream->get<std::string>(), item.stream)) {
                    error = Format("Item %zu has a malformed stream.", i + 1);
                    return false;
                }
                item.hasStream = true;
            }
        } else if (kindText == "parent") {
            item.kind = ConsoleDocumentItem::Kind::ParentNode;
            if (!ReadGuid(entry, "nodeType", item.nodeType, error, i)) return false;
            // computer is optional. When it is present it must be a string that passes
            // IsAcceptableComputerName.
            if (auto computer = entry.find("computer"); computer != entry.end()) {
                if (!computer->is_string() || !IsAcceptableComputerName(computer->get<std::string>())) {
                    error = Format("Item %zu names an unacceptable computer.", i + 1);
                    return false;
                }
                item.computer = computer->get<std::string>();
            }
        } else {
            error = Format("Item %zu is of the unknown kind \"%s\".", i + 1, kindText.c_str());
            return false;
        }
        parsed.items.push_back(std::move(item));
    }
    document = std::move(parsed);
    return true;
}

bool SaveConsoleDocumentFile(const std::filesystem::path& path, const ConsoleDocument& document,
                             std::string& error) {
    const std::string text = WriteConsoleDocument(document);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // The temporary file sits in the target's folder, so the rename stays within one file system.
    // mkstemp replaces the XXXXXX with a unique suffix, giving for example ".console.json.a1B2c3".
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = Format("Cannot write \"%s\": %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // Used only while the descriptor is still open: it closes the descriptor and removes the
    // temporary file.
    auto fail = [&](int code) {
        error = Format("Cannot write \"%s\": %s", path.c_str(), std::strerror(code));
        close(fd);
        unlink(pattern.c_str());
        return false;
    };
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so the loop continues from where it stopped. A call
    // interrupted by a signal is simply retried.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    struct stat existing {};
    // An existing target keeps its permission bits. A new file, or one whose stat fails for any
    // reason, gets 0644.
    const mode_t mode = stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    // The data is flushed to disk before the rename, so the name never points at a file whose
    // contents are not yet written.
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) return fail(errno);
    // close can report a deferred write error. The descriptor is gone after this call whatever the
    // result, so fail, which closes again, is not used here.
    if (close(fd) != 0) {
        const int code = errno;
        unlink(pattern.c_str());
        error = Format("Cannot write \"%s\": %s", path.c_str(), std::strerror(code));
        return false;
    }
    // rename replaces the target in a single step, so the path always names either the old file or
    // the complete new one.
    if (std::rename(pattern.c_str(), path.c_str()) != 0) {
        const int code = errno;
        unlink(pattern.c_str());
        error = Format("Cannot write \"%s\": %s", path.c_str(), std::strerror(code));
        return false;
    }
    return true;
}

bool LoadConsoleDocumentFile(const std::filesystem::path& path, ConsoleDocument& document, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = Format("Cannot open \"%s\": %s", path.c_str(), std::strerror(errno));
        return false;
    }
    std::string text;
    char buffer[65536];
    std::size_t n;
    // The cap is checked after each 64 KiB read, so at most one chunk beyond kMaxDocumentSize is
    // ever held in memory.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
        if (text.size() > kMaxDocumentSize) {
            std::fclose(file);
            error = Format("Cannot open \"%s\": the file is too large for a console document.", path.c_str());
            return false;
        }
    }
    // fread returns 0 both at end of file and on error; ferror tells the two apart.
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        error = Format("Cannot read \"%s\".", path.c_str());
        return false;
    }
    if (!ReadConsoleDocument(text, document, error)) {
        // The parse message already in error is prefixed with the file's path.
        error = Format("Cannot open \"%s\": %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace platform
