#pragma once

// Typed access to one registry key of the console's settings, with the settings' failure texts.
// Reads of a key or value that does not exist give nothing (the caller's default); every other
// failure throws Win32Exception with the registry's error code:
//   "Cannot open registry key %s\%s"                          (hive name, key path)
//   "Cannot read configuration parameter '%s' from registry"  (value name; ERROR_INVALID_DATA
//                                                              for a value of another type)
//   "Data type of '%s' value is unexpected"                   (a string list of another type)
//   "Cannot write registry value"

#include "platform/registry/registry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class SettingsKey {
public:
    /// The key for reading; a key that does not exist gives a SettingsKey whose reads find
    /// nothing.
    static SettingsKey OpenForRead(platform::registry::Hive hive, std::string_view path);
    /// The existing key for writing; a missing key fails like any other open failure.
    static SettingsKey OpenForWrite(platform::registry::Hive hive, std::string_view path);
    /// The existing key for writing; a key that does not exist gives a SettingsKey that does not
    /// exist (Exists() false, and nothing may be written through it).
    static SettingsKey OpenForWriteIfExists(platform::registry::Hive hive, std::string_view path);
    /// The key for writing, created with its parents when missing.
    static SettingsKey CreateForWrite(platform::registry::Hive hive, std::string_view path);

    bool Exists() const { return key_.IsOpen(); }
    const platform::registry::Key& key() const { return key_; }

    std::optional<platform::registry::Value> ReadRaw(std::string_view name) const;
    std::optional<std::string> ReadString(std::string_view name) const;
    std::optional<std::uint32_t> ReadDword(std::string_view name) const;
    std::optional<std::vector<std::string>> ReadMultiString(std::string_view name) const;

    void WriteString(std::string_view name, std::string_view text) const;
    void WriteDword(std::string_view name, std::uint32_t number) const;
    void WriteQword(std::string_view name, std::uint64_t number) const;
    void WriteMultiString(std::string_view name, std::span<const std::string> list) const;

    /// Throws the read failure for `name` with `error`.
    [[noreturn]] static void FailRead(std::uint32_t error, std::string_view name);
    /// Throws the write failure with `error`.
    [[noreturn]] static void FailWrite(std::uint32_t error);

private:
    SettingsKey() = default;
    platform::registry::Key key_;
};
