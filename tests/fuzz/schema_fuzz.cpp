// Class definitions read from text: a bad document fails with a wmi::Error, and what loads
// writes back to a document that loads to the same classes.

#include "fuzz_input.h"

#include "platform/wmi/error.h"
#include "platform/wmi/schema.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace wmi = platform::wmi;
    wmi::Schema schema;
    try {
        schema = wmi::Schema::Parse(fuzz::Text(data, size));
    } catch (const wmi::Error&) {
        return 0;
    }
    const nlohmann::json document = schema.ToJson();
    const wmi::Schema again = wmi::Schema::FromJson(document);
    if (again.ToJson() != document) std::abort();
    return 0;
}
