/*
 * Keeps a process-wide map from number to text behind a shared mutex: registration takes the mutex
 * exclusively, while lookups share it. LoadString turns a missing id into an empty string.
 */
#include "platform/base/string_table.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace platform {

namespace {

struct Table {
    std::shared_mutex mutex;
    std::unordered_map<std::uint32_t, std::string> texts;
};

Table& table() {
    static Table instance;
    return instance;
}

} // namespace

void RegisterStrings(const std::vector<StringEntry>& entries) {
    auto& t = table();
    std::unique_lock lock(t.mutex);
    // A repeated id replaces the earlier text, even within the same call.
    for (const auto& entry : entries) t.texts[entry.id] = std::string(entry.text);
}

std::optional<std::string> FindString(std::uint32_t id) {
    auto& t = table();
    std::shared_lock lock(t.mutex);
    const auto found = t.texts.find(id);
    if (found == t.texts.end()) return std::nullopt;
    return found->second;
}

std::string LoadString(std::uint32_t id) { return FindString(id).value_or(std::string()); }

} // namespace platform
