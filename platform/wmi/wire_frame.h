#pragma once

// Frames of the provider protocol: a 4-byte big-endian payload length, then the payload, one
// CBOR-encoded map. The decoder is a pure function over bytes so that it can be driven by any
// reader (and by a fuzzer); it never throws and never allocates more than the frame needs.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::wmi::wire {

/// Largest payload accepted after the handshake.
inline constexpr std::size_t kMaxFrameSize = 16 * 1024 * 1024;
/// Largest payload accepted before the handshake has succeeded.
inline constexpr std::size_t kMaxHelloFrameSize = 64 * 1024;
/// Deepest nesting of arrays and maps inside one payload.
inline constexpr std::size_t kMaxNesting = 96;
/// Most CBOR items (scalars, arrays, maps) in one payload.
inline constexpr std::size_t kMaxItems = std::size_t{1} << 20;
inline constexpr std::size_t kHeaderSize = 4;

enum class FrameStatus {
    Complete,   ///< a whole frame was decoded into `message`
    NeedMore,   ///< the bytes end inside a frame; call again with more
    TooLarge,   ///< the length prefix exceeds the limit (known from the header alone)
    Malformed,  ///< empty payload, bad CBOR, trailing bytes, too deep or too many items, not a map
};

struct FrameDecodeResult {
    FrameStatus status = FrameStatus::NeedMore;
    /// Bytes of the input the frame occupies (header included); 0 unless Complete.
    std::size_t consumed = 0;
    /// The decoded map when Complete.
    nlohmann::json message;
    /// What was wrong, for TooLarge and Malformed.
    std::string error;
};

/// Decodes the frame at the start of `bytes`.
FrameDecodeResult DecodeFrame(std::span<const std::uint8_t> bytes, std::size_t maxSize = kMaxFrameSize);

/// Decodes one CBOR payload (no header) under the nesting and item limits. Returns false and
/// sets `error` when it is not exactly one well-formed CBOR map.
bool DecodePayload(std::span<const std::uint8_t> payload, nlohmann::json& message, std::string& error);

/// The frame for a message (which should be a JSON object). Throws std::length_error when the
/// payload would exceed `maxSize`.
std::vector<std::uint8_t> EncodeFrame(const nlohmann::json& message, std::size_t maxSize = kMaxFrameSize);

/// The length a header announces.
std::uint32_t ReadLength(const std::uint8_t* header);

} // namespace platform::wmi::wire
