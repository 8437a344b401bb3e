#pragma once

// Registry export text, in the ".reg" layout:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Tessaro]
//   @="default value"
//   "Name"="text with \"quotes\" and \\ backslashes"
//   "Count"=dword:0000002a
//   "Stamp"=hex(b):2a,00,00,00,00,00,00,00
//   "List"=hex(7):61,00,00,00,00,00
//   "Blob"=hex:01,02,03,04,05
//   "Gone"=-
//
//   [-HKEY_CURRENT_USER\Software\Old]
//
// Long hex data is wrapped: a line that ends in a backslash goes on in the next line, which is
// indented by two spaces. Export writes UTF-8 with LF line ends; import also reads a UTF-8 or
// UTF-16LE byte-order mark, CRLF line ends, the header "REGEDIT4", blank lines and ";" comment
// lines. A string value is written in quotes only when that keeps its raw data exactly;
// otherwise, and for every type without a text form, as hex(N) bytes, so that export then
// import restores every byte.

#include "platform/registry/registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::registry {

/// The first line of the text.
inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

/// Appends the text of `key` and everything below it to `text`: the header, then each key (this
/// one first, then its subkeys depth first in enumeration order) with its values. The key needs
/// Read access. The text is one consistent snapshot of the hive.
std::uint32_t ExportKey(const Key& key, std::string& text);

struct ImportError {
    /// 1-based line of the text that failed; 0 when the failure belongs to no line.
    std::size_t line = 0;
    std::string message;
};

/// Applies .reg text: creates the keys of "[...]" lines and sets their values, deletes the keys
/// of "[-...]" lines with everything below them and the values given as "=-" (what is already
/// absent is not an error). All of it is applied, or on any failure none of it: a malformed line
/// fails with ERROR_INVALID_DATA before anything is written; a hive that cannot be written fails
/// with its error and rolls back every hive. (Each hive is one file and commits on its own: only
/// a failure to save the second of two hives after the first was saved leaves half.) `error`
/// describes the failure.
std::uint32_t ImportRegText(std::string_view text, ImportError& error);

} // namespace platform::registry
