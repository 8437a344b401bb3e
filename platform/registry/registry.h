#pragma once

// The settings registry: three hives of keys and typed values kept in SQLite files.
//
// A key path is a list of names separated by backslashes, relative to a hive root or to an open
// key. Names compare without regard to case (Latin, Greek, Cyrillic and Armenian letters; other
// characters compare exactly) and keep the case they were created with. Value data is stored as
// raw bytes in the Windows layouts (REG_SZ: UTF-16LE with its terminating zero, REG_DWORD: 4
// bytes little-endian, REG_QWORD: 8 bytes little-endian, REG_MULTI_SZ: UTF-16LE strings each
// terminated, then an empty string).
//
// Every operation returns a Win32 error code (ERROR_SUCCESS on success) and never throws:
//   ERROR_FILE_NOT_FOUND     the key or value does not exist
//   ERROR_INVALID_DATA       a typed read met another type or a wrong length
//   ERROR_ACCESS_DENIED      the hive is read-only or unwritable, the key was opened without the
//                            access the operation needs, or a key with subkeys was deleted alone
//   ERROR_INVALID_NAME       a name is empty where it may not be, holds control characters,
//                            is not UTF-8, or is "." or ".."
//   ERROR_INVALID_PARAMETER  a name or path is too long, or value data is over kMaxDataSize
//   ERROR_NO_MORE_ITEMS      an enumeration index is past the end
//   ERROR_BUSY               another process held the hive locked for longer than the timeout
//   ERROR_KEY_DELETED        the open key was deleted since it was opened
//   ERROR_BADDB              the hive file is not a hive (corrupt or of a newer format)
//   ERROR_INVALID_HANDLE     the key is not open
//
// Hives: HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT live under the system root, HKEY_CURRENT_USER
// in the user's configuration folder (locations.h). HKEY_CLASSES_ROOT is a hive of its own; it is
// not linked to HKEY_LOCAL_MACHINE\SOFTWARE\Classes. A hive's file is made when a key is created
// in it, an import writes to it, or its root is opened; opening a subkey of a hive that has no
// file finds nothing and makes no file.
//
// Threads and processes: Key objects may be used from any thread (operations on one hive are
// serialised within the process). Several processes may read and write one hive at once; every
// change is one transaction, so a crash leaves each change either whole or absent. A Key must not
// be used in a child process after fork(); the child opens its own keys.

#include "platform/base/win32_error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_LINK = 6;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

namespace platform::registry {


/// Longest key name (one path component), in UTF-16 units.
inline constexpr std::size_t kMaxKeyNameLength = 255;
/// Longest key path from the hive root and longest value name, in UTF-16 units.
inline constexpr std::size_t kMaxPathLength = 16383;
inline constexpr std::size_t kMaxValueNameLength = 16383;
/// Deepest nesting of keys below a hive root.
inline constexpr std::size_t kMaxDepth = 512;
/// Largest value data in bytes.
inline constexpr std::size_t kMaxDataSize = 1024 * 1024;

enum class Hive { ClassesRoot, CurrentUser, LocalMachine };

/// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
const char* HiveName(Hive hive);
/// Accepts the full names and the short forms HKCR, HKCU, HKLM in any case.
bool ParseHive(std::string_view name, Hive& hive);
/// Splits "HKLM\Software\X" into the hive and the path below it ("Software\X"); false when the
/// first component is not a hive name.
bool SplitRootedPath(std::string_view rootedPath, Hive& hive, std::string_view& path);

/// What an open key may be used for. Read covers queries and enumeration; Write covers setting
/// and deleting values and creating and deleting subkeys.
enum class Access { Read = 1, Write = 2, ReadWrite = 3 };

struct Value {
    std::string name;  ///< as stored; empty for the key's default value
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

/// Sizes of a key's contents; name lengths in UTF-16 units, data length in bytes.
struct KeyInfo {
    std::uint32_t subKeys = 0;
    std::uint32_t maxSubKeyLength = 0;
    std::uint32_t values = 0;
    std::uint32_t maxValueNameLength = 0;
    std::uint32_t maxValueLength = 0;
};

class HiveStore;

/// An open key: a handle to one key of one hive. Copies refer to the same key. Closing or
/// destroying it never changes the hive.
class Key {
public:
    Key();
    ~Key();
    Key(const Key&);
    Key& operator=(const Key&);
    Key(Key&&) noexcept;
    Key& operator=(Key&&) noexcept;

    /// Opens the existing key `path` of `hive` ("" opens the hive root). Opening for Write fails
    /// with ERROR_ACCESS_DENIED when the hive cannot be written.
    static std::uint32_t Open(Hive hive, std::string_view path, Access access, Key& key);
    /// Opens `path`, creating it and any missing parents; `created` (when given) tells whether
    /// the key itself was new.
    static std::uint32_t Create(Hive hive, std::string_view path, Access access, Key& key,
                                bool* created = nullptr);
    /// The same, relative to this key. Creating needs Write access to this key.
    std::uint32_t Open(std::string_view path, Access access, Key& key) const;
    std::uint32_t Create(std::string_view path, Access access, Key& key, bool* created = nullptr) const;

    bool IsOpen() const { return store_ != nullptr; }
    void Close();
    Hive hive() const { return hive_; }
    /// The key's path below its hive root, in stored case; empty for the root.
    const std::string& path() const { return path_; }
    /// The hive name and the path, e.g. "HKEY_CURRENT_USER\Software\Tessaro".
    std::string FullName() const;

    /// The value's stored name, type and raw data. ERROR_FILE_NOT_FOUND when there is none.
    std::uint32_t QueryValue(std::string_view name, Value& value) const;
    /// Sets raw data of any type; an existing value of the same name (in any case) is replaced
    /// and keeps its stored name and its place in the enumeration order.
    std::uint32_t SetValue(std::string_view name, std::uint32_t type, std::span<const std::uint8_t> data) const;
    /// ERROR_FILE_NOT_FOUND when there is no such value.
    std::uint32_t DeleteValue(std::string_view name) const;

    /// Subkeys enumerate in case-insensitive name order, values in the order they were first
    /// set. Indexed enumeration ends with ERROR_NO_MORE_ITEMS.
    std::uint32_t EnumSubKey(std::uint32_t index, std::string& name) const;
    std::uint32_t EnumValue(std::uint32_t index, Value& value) const;
    std::uint32_t SubKeyNames(std::vector<std::string>& names) const;
    std::uint32_t Values(std::vector<Value>& values) const;
    std::uint32_t QueryInfo(KeyInfo& info) const;

    /// Deletes the subkey `path`, which must have no subkeys (ERROR_ACCESS_DENIED otherwise);
    /// its values go with it. A hive root cannot be deleted.
    std::uint32_t DeleteKey(std::string_view path) const;
    /// Deletes the subkey `path` with everything below it; "" deletes this key's subkeys and
    /// values but keeps the key.
    std::uint32_t DeleteTree(std::string_view path) const;

    /// Typed access. Reads fail with ERROR_INVALID_DATA when the value has another type or a
    /// length that does not fit it. Strings are UTF-8 here and REG_SZ/REG_MULTI_SZ in the hive; a
    /// string stops at its first zero character. Writing a string that is not UTF-8 fails with
    /// ERROR_NO_UNICODE_TRANSLATION; a string holding a zero character, or a list holding an
    /// empty string (which REG_MULTI_SZ cannot represent), with ERROR_INVALID_PARAMETER.
    std::uint32_t GetString(std::string_view name, std::string& text) const;
    std::uint32_t SetString(std::string_view name, std::string_view text) const;
    std::uint32_t GetDword(std::string_view name, std::uint32_t& number) const;
    std::uint32_t SetDword(std::string_view name, std::uint32_t number) const;
    std::uint32_t GetQword(std::string_view name, std::uint64_t& number) const;
    std::uint32_t SetQword(std::string_view name, std::uint64_t number) const;
    std::uint32_t GetMultiString(std::string_view name, std::vector<std::string>& list) const;
    std::uint32_t SetMultiString(std::string_view name, std::span<const std::string> list) const;
    std::uint32_t GetBinary(std::string_view name, std::vector<std::uint8_t>& bytes) const;
    std::uint32_t SetBinary(std::string_view name, std::span<const std::uint8_t> bytes) const;

private:
    friend class KeyAccess;
    std::uint32_t Usable(Access needed) const;
    std::uint32_t OpenBelow(std::string_view path, Access access, bool create, Key& key, bool* created) const;
    std::uint32_t Read(std::string_view name, std::uint32_t type, std::vector<std::uint8_t>& data) const;

    std::shared_ptr<HiveStore> store_;
    Hive hive_ = Hive::LocalMachine;
    std::int64_t id_ = 0;
    std::string path_;
    Access access_ = Access::Read;
};

} // namespace platform::registry
