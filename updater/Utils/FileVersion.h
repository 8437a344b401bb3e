#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

/// A program's four-part version: major, minor, release, build.
using TFileVersion = std::array<std::uint16_t, 4>;

/// Reads the version a Korin program carries in its ELF note: owner "Korin", type 1, a descriptor
/// of four 32-bit words (major, minor, release, build) in the file's byte order. The note is
/// looked for in the note sections and, for files whose section table was removed, in the note
/// segments. Returns nothing when the file cannot be read, is not ELF, is malformed or carries no
/// such note; never raises.
std::optional<TFileVersion> ReadFileVersion(const QString& path);

/// The version as "major.minor.release.build".
QString FormatFileVersion(const TFileVersion& version);
