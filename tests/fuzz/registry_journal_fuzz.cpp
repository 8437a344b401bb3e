// The registry journal: malformed bytes fail with the journal's exceptions, and a journal that
// reads writes back to the same bytes.

#include "manager/client/exception.h"
#include "manager/client/registry_journal.h"

#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<SavedRegistryValue> values;
    try {
        values = ParseJournal(std::span<const std::uint8_t>(data, size));
    } catch (const Exception&) {
        return 0;
    }
    ByteBlock written;
    for (const auto& value : values) AppendSavedValue(value, written);
    if (ParseJournal(std::span<const std::uint8_t>(written.data(), written.size())) != values) std::abort();
    return 0;
}
