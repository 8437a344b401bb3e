#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

/// The bytes of Base64 text, bare or armoured in PEM lines ("-----BEGIN <label>-----" ...
/// "-----END <label>-----" with the same label; the first block only, text around it ignored).
/// White space inside the Base64 is ignored; padding is optional but complete when present.
/// Empty when the text is anything else: characters outside the Base64 alphabet, misplaced or
/// excess padding, a truncated final group, a header without its footer, or no data at all.
std::optional<std::vector<std::uint8_t>> DecodePem(std::string_view text);

} // namespace platform
