#pragma once

// Reading small files whole.

#include "manager/client/byte_block.h"

#include <cstdint>
#include <string>

/// Code pages for ReadTextFile. Text files here are UTF-8, so the ANSI, OEM and thread code
/// pages all read as UTF-8.
inline constexpr std::uint32_t CP_ACP = 0;
inline constexpr std::uint32_t CP_OEMCP = 1;
inline constexpr std::uint32_t CP_THREAD_ACP = 3;
inline constexpr std::uint32_t CP_UTF8 = 65001;

/// The bytes of the regular file at `path`: all of them, or the first `maximum` when the file
/// is larger and `allowTruncation` is set. A file that shrinks while being read gives the bytes
/// that were there.
/// Throws Win32Exception "Cannot open file '%s'" when the file cannot be opened or is not a
/// regular file (ERROR_ACCESS_DENIED for a folder), ComException "Cannot get size of file '%s'",
/// SimpleException "Cannot read file: it is too large." when the file exceeds `maximum` and
/// truncation is not allowed, ComException "Cannot read file '%s'" when reading fails.
ByteBlock ReadFileBytes(const std::string& path, std::uint64_t maximum, bool allowTruncation);

/// ReadFileBytes, then the bytes up to the first zero byte as text. A leading UTF-8 byte order
/// mark is dropped and malformed UTF-8 becomes U+FFFD. `codePage` is one of the CP_* values above.
/// Throws what ReadFileBytes throws, and Win32Exception "Cannot read file '%s'"
/// (ERROR_INVALID_PARAMETER) for any other code page.
std::string ReadTextFile(const std::string& path, std::uint64_t maximum, std::uint32_t codePage, bool allowTruncation);
