// The body of a wire message (CBOR, or JSON text as the command line tools take it) decoded into
// objects, values, errors and class chains against the real schema: anything malformed fails
// with a wmi::Error, never a crash or another exception, and a decoded object encodes back to
// JSON that decodes to the same object.

#include "platform/wmi/error.h"
#include "platform/wmi/json_codec.h"
#include "platform/wmi/schema.h"
#include "platform/wmi/wire_frame.h"
#include "platform/wmi/wire_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

namespace wmi = platform::wmi;
using nlohmann::json;

const wmi::Schema& TheSchema() {
    static const wmi::Schema schema = wmi::Schema::Load(TESSARO_FUZZ_SCHEMA);
    return schema;
}

template <typename F> void Expect(F&& decode) {
    try {
        decode();
    } catch (const wmi::Error&) {
    }
}

void CheckObject(const wmi::Object& object, const wmi::ClassResolver& resolve) {
    const wmi::Object again = wmi::ObjectFromJson(wmi::ToJson(object), resolve);
    if (!(again == object)) std::abort();
}

void Decode(const json& value, std::uint8_t selector) {
    const wmi::Schema& schema = TheSchema();
    const wmi::ClassResolver resolve = schema.Resolver();
    const wmi::ClassResolver none = [](std::string_view) { return std::shared_ptr<const wmi::ClassDef>(); };

    (void)wmi::wire::HResultFromJson(value);
    Expect([&] { CheckObject(wmi::ObjectFromJson(value, resolve), resolve); });
    Expect([&] { (void)wmi::ObjectFromJson(value, none); });
    Expect([&] { (void)wmi::wire::ClassChainFromJson(value, none); });
    Expect([&] { (void)wmi::wire::ClassChainFromJson(value, resolve); });

    // The in-parameters of one method, as the provider decodes a call.
    const auto& classes = schema.Classes();
    if (!classes.empty()) {
        const auto& cls = classes[selector % classes.size()];
        for (const auto& method : cls->OwnMethods()) {
            if (method.InSignature()) {
                Expect([&] { (void)wmi::ObjectFromJson(value, method.InSignature(), resolve); });
            }
        }
    }
    static const wmi::CimType kTypes[] = {wmi::CIM_BOOLEAN, wmi::CIM_STRING, wmi::CIM_DATETIME, wmi::CIM_REFERENCE,
                                          wmi::CIM_UINT64,  wmi::CIM_SINT64, wmi::CIM_UINT32,   wmi::CIM_SINT8,
                                          wmi::CIM_UINT16,  wmi::CIM_REAL64, wmi::CIM_OBJECT,   wmi::CIM_CHAR16};
    const wmi::CimType type = kTypes[(selector >> 1) % std::size(kTypes)];
    Expect([&] { (void)wmi::ValueFromJson(value, type, resolve); });
    Expect([&] { (void)wmi::ValueFromJson(value, static_cast<wmi::CimType>(type | wmi::CIM_FLAG_ARRAY), resolve); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t selector = data[1];
    json message;
    if (data[0] & 1) {
        message = json::parse(data + 2, data + size, nullptr, false);
        if (message.is_discarded()) return 0;
    } else {
        std::string error;
        if (!wmi::wire::DecodePayload(std::span<const std::uint8_t>(data + 2, size - 2), message, error)) return 0;
    }
    Decode(message, selector);
    if (message.is_object()) {
        for (const auto& [name, field] : message.items()) Decode(field, selector);
    }
    return 0;
}
