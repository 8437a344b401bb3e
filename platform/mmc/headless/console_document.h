#pragma once

// The console document file: the snap-ins of a console, in order, each with the stream it
// persisted, and the console's own parent nodes.
//
// The file is JSON text:
//   {"format": "tessaro-console-document", "version": 1,
//    "items": [{"kind": "snapin", "clsid": "{...}", "name": "...", "stream": "<base64>"},
//              {"kind": "parent", "nodeType": "{...}", "computer": "SRV1"}]}
// "stream" is absent for a snap-in that keeps no state. Unknown members are ignored.

#include "platform/base/guid.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ConsoleDocumentItem {
    enum class Kind { Snapin, ParentNode };
    Kind kind = Kind::Snapin;
    CLSID clsid;                        ///< Snapin
    std::string name;                   ///< Snapin: the name shown when it cannot be loaded
    bool hasStream = false;             ///< Snapin
    std::vector<std::uint8_t> stream;   ///< Snapin
    GUID nodeType;                      ///< ParentNode
    std::string computer;               ///< ParentNode; empty for the local computer
};

struct ConsoleDocument {
    std::vector<ConsoleDocumentItem> items;
};

inline constexpr std::size_t kMaxDocumentSize = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxDocumentItems = 1024;
inline constexpr std::size_t kMaxComputerNameLength = 255;

std::string WriteConsoleDocument(const ConsoleDocument& document);
/// Parses and checks a document; false with `error` set for anything malformed (then
/// `document` is left unchanged).
bool ReadConsoleDocument(std::string_view text, ConsoleDocument& document, std::string& error);

/// Writes the file atomically (a temporary file in the same folder renamed over the target);
/// false with `error` set on failure, leaving any existing file as it was.
bool SaveConsoleDocumentFile(const std::filesystem::path& path, const ConsoleDocument& document,
                             std::string& error);
/// Reads and parses the file; false with `error` set on failure.
bool LoadConsoleDocumentFile(const std::filesystem::path& path, ConsoleDocument& document, std::string& error);

/// Whether `name` may name a computer in a document or on the command line: at most 255
/// characters, no control characters.
bool IsAcceptableComputerName(std::string_view name);

} // namespace platform
