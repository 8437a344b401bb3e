#pragma once

// The standalone snap-in's state in a saved console document, little-endian:
//   format version (4 bytes, always 1), byte count n of the computer name including its
//   terminator (4 bytes; n = 2 x characters + 2, 0 for no name), the name in UTF-16 (n - 2
//   bytes), a 2-byte zero terminator. An empty name means the local computer.

#include "platform/mmc/stream.h"

#include <cstdint>
#include <string>

inline constexpr std::uint32_t kSnapinStreamVersion = 1;
/// Largest name byte count accepted when reading.
inline constexpr std::uint32_t kMaxComputerNameBytes = 0x100000;

/// Writes the version and the name. The stream's own error on failure.
HRESULT WriteSnapinStream(IStream* stream, const std::string& computer);

/// Reads the version and the name into `computer` (unchanged on failure). E_FAIL for a short
/// read, another version, a count of 1 or an odd count, a name holding control characters, or a
/// missing or non-zero terminator; E_ACCESSDENIED for a count above kMaxComputerNameBytes;
/// E_OUTOFMEMORY when the name cannot be held. After a failure past the version the stream is
/// put back to the position before the count.
HRESULT ReadSnapinStream(IStream* stream, std::string& computer);

/// The most bytes WriteSnapinStream writes for `computer`: 4 + 4 + 2 x characters + 2.
std::uint64_t SnapinStreamSizeMax(const std::string& computer);
