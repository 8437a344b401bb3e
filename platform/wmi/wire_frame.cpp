/*
 * Splits a byte stream into length-prefixed CBOR messages and builds such frames. DecodeFrame
 * reads the 4-byte big-endian header with ReadLength, rejects oversized or empty lengths from the
 * header alone, waits until the whole payload has arrived, then passes it to DecodePayload.
 * DecodePayload parses through LimitedSax to cap nesting and item count and requires the result to
 * be a map. EncodeFrame writes the CBOR payload after a placeholder header and fills in the length
 * afterwards.
 */
#include "platform/wmi/wire_frame.h"

#include <stdexcept>

namespace platform::wmi::wire {

using nlohmann::json;

namespace {

// Builds the document like the library's own DOM builder but stops, before the reader recurses
// any deeper, when the payload nests too deeply or holds too many items. The CBOR reader
// recurses once per nesting level, so the depth check is what keeps hostile input from
// exhausting the stack.
class LimitedSax {
public:
    // The false argument stops the DOM builder from throwing on errors, so failures come back
    // through return values.
    explicit LimitedSax(json& result) : dom_(result, false) {}

    bool null() { return Count() && dom_.null(); }
    bool boolean(bool value) { return Count() && dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return Count() && dom_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return Count() && dom_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return Count() && dom_.number_float(value, text);
    }
    bool string(json::string_t& value) { return Count() && dom_.string(value); }
    bool binary(json::binary_t& value) { return Count() && dom_.binary(value); }
    bool start_object(std::size_t length) { return Open() && dom_.start_object(length); }
    // Keys are not counted; only values and containers count toward kMaxItems.
    bool key(json::string_t& value) { return dom_.key(value); }
    bool end_object() {
        // Reached only after a matching start_object succeeded, so depth returns to its level
        // before the map.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t length) { return Open() && dom_.start_array(length); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) {
        // Keeps only the first reason, so a limit that was hit is not overwritten by the parse
        // error it triggers.
        if (error_.empty()) error_ = ex.what();
        return dom_.parse_error(position, token, ex);
    }

    const std::string& Error() const { return error_; }

private:
    bool Count() {
        // Containers count as items too, through Open.
        if (++items_ > kMaxItems) {
            if (error_.empty()) error_ = "too many items in one message";
            return false;
        }
        return true;
    }
    bool Open() {
        if (!Count()) return false;
        // Checked before the DOM builder opens the container, so a refusal stops the reader before
        // it goes one level deeper.
        if (++depth_ > kMaxNesting) {
            if (error_.empty()) error_ = "message nested too deeply";
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::size_t items_ = 0;
    std::size_t depth_ = 0;
    std::string error_;
};

} // namespace

std::uint32_t ReadLength(const std::uint8_t* header) {
    return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) | (std::uint32_t{header[2]} << 8) |
           std::uint32_t{header[3]};
}

bool DecodePayload(std::span<const std::uint8_t> payload, json& message, std::string& error) {
    if (payload.empty()) {
        error = "empty message";
        return false;
    }
    json result;
    LimitedSax sax(result);
    bool ok = false;
    try {
        // Strict mode makes bytes left after the first item fail; anything thrown while parsing is
        // reported as malformed rather than propagated.
        ok = json::sax_parse(payload.begin(), payload.end(), &sax, json::input_format_t::cbor, true);
    } catch (const std::exception& ex) {
        error = std::string("malformed message: ") + ex.what();
        return false;
    }
    if (!ok) {
        error = sax.Error().empty() ? "malformed message" : "malformed message: " + sax.Error();
        return false;
    }
    // A well-formed scalar or array payload is still refused.
    if (!result.is_object()) {
        error = "message is not a map";
        return false;
    }
    // `message` is assigned only on success, so a failure leaves the caller's old content
    // untouched.
    message = std::move(result);
    return true;
}

FrameDecodeResult DecodeFrame(std::span<const std::uint8_t> bytes, std::size_t maxSize) {
    FrameDecodeResult result;
    // Too few bytes for a header leaves the default NeedMore status.
    if (bytes.size() < kHeaderSize) return result;
    const std::uint32_t length = ReadLength(bytes.data());
    // Checked before waiting for the body, so a header announcing 100000 bytes against
    // kMaxHelloFrameSize (65536) fails at once without buffering.
    if (length > maxSize) {
        result.status = FrameStatus::TooLarge;
        result.error = "message of " + std::to_string(length) + " bytes exceeds the limit of " +
                       std::to_string(maxSize) + " bytes";
        return result;
    }
    if (length == 0) {
        result.status = FrameStatus::Malformed;
        result.error = "empty message";
        return result;
    }
    // The subtraction cannot wrap because the header size was checked above.
    if (bytes.size() - kHeaderSize < length) return result;
    if (!DecodePayload(bytes.subspan(kHeaderSize, length), result.message, result.error)) {
        result.status = FrameStatus::Malformed;
        // Clears any partial result so a failed frame never carries data.
        result.message = json();
        return result;
    }
    result.status = FrameStatus::Complete;
    // The caller drops this many bytes; a 10-byte payload consumes 14.
    result.consumed = kHeaderSize + length;
    return result;
}

std::vector<std::uint8_t> EncodeFrame(const json& message, std::size_t maxSize) {
    // The four zeroed bytes reserve the header; to_cbor appends the payload after them.
    std::vector<std::uint8_t> frame(kHeaderSize);
    json::to_cbor(message, frame);
    const std::size_t length = frame.size() - kHeaderSize;
    if (length > maxSize) {
        throw std::length_error("message of " + std::to_string(length) + " bytes exceeds the limit of " +
                                std::to_string(maxSize) + " bytes");
    }
    // Written big-endian to match ReadLength, and only after the size passed the limit.
    frame[0] = static_cast<std::uint8_t>(length >> 24);
    frame[1] = static_cast<std::uint8_t>(length >> 16);
    frame[2] = static_cast<std::uint8_t>(length >> 8);
    frame[3] = static_cast<std::uint8_t>(length);
    return frame;
}

} // namespace platform::wmi::wire
