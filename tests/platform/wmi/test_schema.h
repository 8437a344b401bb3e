#pragma once

// The provider's schema file, loaded once for the tests that need real class definitions.

#include "platform/wmi/schema.h"

namespace wmi_test {

inline const platform::wmi::Schema& TessaroSchema() {
    static const platform::wmi::Schema schema = platform::wmi::Schema::Load(TESSARO_SCHEMA_FILE);
    return schema;
}

} // namespace wmi_test
