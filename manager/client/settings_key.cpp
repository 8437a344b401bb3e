/*
 * Implements SettingsKey's open, read and write operations over platform::registry::Key, turning
 * registry error codes into Win32Exception with the settings' texts. The static open functions
 * differ in whether a missing key is tolerated: OpenForRead and OpenForWriteIfExists let not-found
 * through, giving an object whose Exists() is false and whose reads return nullopt without
 * touching the registry. Each read returns nullopt for a missing value and throws for any other
 * error code; each write throws on any nonzero code.
 */
#include "manager/client/settings_key.h"

#include "manager/client/exception.h"
#include "platform/registry/value_data.h"

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

// A missing value or key may report either code, and both mean absent rather than failure.
bool IsNotFound(std::uint32_t error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The path is copied into a std::string because a string_view need not be null-terminated, and the
// %s format needs a terminated string.
[[noreturn]] void FailOpen(std::uint32_t error, Hive hive, std::string_view path) {
    const std::string text(path);
    throw Win32Exception(error, "Cannot open registry key %s\\%s", platform::registry::HiveName(hive), text.c_str());
}

} // namespace

void SettingsKey::FailRead(std::uint32_t error, std::string_view name) {
    const std::string text(name);
    throw Win32Exception(error, "Cannot read configuration parameter '%s' from registry", text.c_str());
}

void SettingsKey::FailWrite(std::uint32_t error) { throw Win32Exception(error, "Cannot write registry value"); }

SettingsKey SettingsKey::OpenForRead(Hive hive, std::string_view path) {
    SettingsKey settings;
    // Not-found is let through, so a missing key gives an object whose reads find nothing instead
    // of an exception.
    const auto error = Key::Open(hive, path, Access::Read, settings.key_);
    if (error != ERROR_SUCCESS && !IsNotFound(error)) FailOpen(error, hive, path);
    return settings;
}

SettingsKey SettingsKey::OpenForWrite(Hive hive, std::string_view path) {
    SettingsKey settings;
    // Any nonzero code throws here, not-found included.
    if (const auto error = Key::Open(hive, path, Access::Write, settings.key_)) FailOpen(error, hive, path);
    return settings;
}

SettingsKey SettingsKey::OpenForWriteIfExists(Hive hive, std::string_view path) {
    SettingsKey settings;
    const auto error = Key::Open(hive, path, Access::Write, settings.key_);
    if (error != ERROR_SUCCESS && !IsNotFound(error)) FailOpen(error, hive, path);
    return settings;
}

SettingsKey SettingsKey::CreateForWrite(Hive hive, std::string_view path) {
    SettingsKey settings;
    // Create makes the key when it is missing, so only a real failure to open or create it throws.
    if (const auto error = Key::Create(hive, path, Access::Write, settings.key_)) FailOpen(error, hive, path);
    return settings;
}

std::optional<Value> SettingsKey::ReadRaw(std::string_view name) const {
    // Checked first, so a key that was never opened is never queried.
    if (!Exists()) return std::nullopt;
    Value value;
    const auto error = key_.QueryValue(name, value);
    // Not-found is tested before the general error check, so a missing value gives nullopt rather
    // than a throw; the reads below follow the same order.
    if (IsNotFound(error)) return std::nullopt;
    if (error) FailRead(error, name);
    return value;
}

std::optional<std::string> SettingsKey::ReadString(std::string_view name) const {
    if (!Exists()) return std::nullopt;
    std::string text;
    const auto error = key_.GetString(name, text);
    if (IsNotFound(error)) return std::nullopt;
    if (error) FailRead(error, name);
    return text;
}

std::optional<std::uint32_t> SettingsKey::ReadDword(std::string_view name) const {
    if (!Exists()) return std::nullopt;
    std::uint32_t number = 0;
    const auto error = key_.GetDword(name, number);
    if (IsNotFound(error)) return std::nullopt;
    if (error) FailRead(error, name);
    return number;
}

std::optional<std::vector<std::string>> SettingsKey::ReadMultiString(std::string_view name) const {
    // Goes through ReadRaw because the raw value type is needed to reject other types; a missing
    // key or value gives nullopt the same way.
    const auto value = ReadRaw(name);
    if (!value) return std::nullopt;
    // A value of any other type, such as REG_SZ, throws ERROR_INVALID_DATA rather than being read
    // as a one-item list.
    if (value->type != REG_MULTI_SZ) {
        const std::string text(name);
        throw Win32Exception(ERROR_INVALID_DATA, "Data type of '%s' value is unexpected", text.c_str());
    }
    std::vector<std::string> list;
    // A failure to decode the stored list is reported as a read failure of this value name.
    if (const auto error = platform::registry::DecodeMultiString(value->data, list)) FailRead(error, name);
    return list;
}

void SettingsKey::WriteString(std::string_view name, std::string_view text) const {
    if (const auto error = key_.SetString(name, text)) FailWrite(error);
}

void SettingsKey::WriteDword(std::string_view name, std::uint32_t number) const {
    if (const auto error = key_.SetDword(name, number)) FailWrite(error);
}

void SettingsKey::WriteQword(std::string_view name, std::uint64_t number) const {
    if (const auto error = key_.SetQword(name, number)) FailWrite(error);
}

void SettingsKey::WriteMultiString(std::string_view name, std::span<const std::string> list) const {
    if (const auto error = key_.SetMultiString(name, list)) FailWrite(error);
}
