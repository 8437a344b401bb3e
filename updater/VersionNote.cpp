// Compiled into each Korin executable with KORIN_VERSION_* set by korin_version_note() in CMake;
// ReadFileVersion finds the note in the finished file.
#include <cstdint>

namespace {

struct TVersionNote {
    std::uint32_t NameSize;
    std::uint32_t DescriptorSize;
    std::uint32_t Type;
    char Name[8]; // "Korin" and its terminating zero, padded to a multiple of 4
    std::uint32_t Version[4];
};

[[gnu::section(".note.korin.version"), gnu::used, gnu::aligned(4)]]
const TVersionNote KorinVersionNote = {
    6, 16, 1, "Korin",
    {KORIN_VERSION_MAJOR, KORIN_VERSION_MINOR, KORIN_VERSION_RELEASE, KORIN_VERSION_BUILD}};

} // namespace
