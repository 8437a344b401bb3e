// The object path parser on arbitrary text: never crashes, fails only with
// WBEM_E_INVALID_OBJECT_PATH, and what it accepts renders to text that parses to the same path.

#include "platform/wmi/error.h"
#include "platform/wmi/object_path.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::wmi::ObjectPath;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ObjectPath path;
    try {
        path = ObjectPath::Parse(text);
    } catch (const platform::wmi::Error& error) {
        if (error.Code() != WBEM_E_INVALID_OBJECT_PATH) std::abort();
        return 0;
    }
    std::string rendered;
    try {
        rendered = path.GetText();
    } catch (const platform::wmi::Error&) {
        // An accepted path always has something to render.
        std::abort();
    }
    if (!(ObjectPath::Parse(rendered) == path)) std::abort();
    return 0;
}
