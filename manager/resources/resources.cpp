/*
 * Registers the generated string table with the platform exactly once, however many threads call
 * EnsureStringsRegistered and however often.
 */
#include "manager/resources/resources.h"

#include "platform/base/string_table.h"

#include <mutex>
#include <vector>

namespace manager_resources {

// Defined in the generated string_table_data.cpp.
const std::vector<platform::StringEntry>& StringTableData();

void EnsureStringsRegistered() {
    static std::once_flag once;
    std::call_once(once, [] { platform::RegisterStrings(StringTableData()); });
}

} // namespace manager_resources
