// The frame decoder on arbitrary bytes: never crashes, never reads past the input, and what it
// accepts encodes back to a frame that decodes to the same message.

#include "platform/wmi/wire_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace wire = platform::wmi::wire;
    const std::span<const std::uint8_t> bytes(data, size);
    for (const std::size_t limit : {wire::kMaxHelloFrameSize, wire::kMaxFrameSize}) {
        const wire::FrameDecodeResult result = wire::DecodeFrame(bytes, limit);
        if (result.status != wire::FrameStatus::Complete) continue;
        if (result.consumed > size || result.consumed < wire::kHeaderSize || !result.message.is_object()) std::abort();
        // Compared as encoded bytes: a NaN number is not equal to itself.
        const auto frame = wire::EncodeFrame(result.message);
        const auto again = wire::DecodeFrame(frame);
        if (again.status != wire::FrameStatus::Complete || wire::EncodeFrame(again.message) != frame) std::abort();
    }
    return 0;
}
