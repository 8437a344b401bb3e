#pragma once

#include <cstdint>
#include <vector>

/// A block of bytes owned by its holder: what the decoders and the whole-file readers return.
using ByteBlock = std::vector<std::uint8_t>;
