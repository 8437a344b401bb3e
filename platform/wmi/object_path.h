#pragma once

// Object paths, rendered the way the management protocol writes them and parsed back strictly:
//
//   \\SERVER\root\Tessaro:Tessaro_Repository.Name="x"     full instance path
//   root\Tessaro:Tessaro_Repository.Name="x"              namespace-relative
//   Tessaro_RepositoryEntry.Path="/trunk",RepositoryName="r"
//   Tessaro_VersionInfo=@                                  singleton
//   Tessaro_Certificate.Id="0a1b"  Some_Class.Number=5      string keys quoted, integer keys bare
//   Tessaro_Repository                                     class path
//   \\.\root\Tessaro                                       namespace path
//
// Inside quotes '"' and '\' are written as \" and \\; nothing else is escaped. Keys are kept and
// rendered in ascending case-insensitive name order, whatever order they were added in, so equal
// paths have equal text. Control characters, invalid UTF-8, whitespace outside quotes, other
// escapes, duplicate keys and texts longer than kMaxLength are refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wmi {

class ObjectPath {
public:
    struct Key {
        std::string name;
        /// The text of a string key, or the canonical decimal form of an integer key.
        std::string value;
        bool isString = true;

        bool operator==(const Key&) const = default;
    };

    static constexpr std::size_t kMaxLength = 65536;

    /// An empty path (renders nothing; fill it with the setters).
    ObjectPath() = default;

    /// Throws Error(WBEM_E_INVALID_OBJECT_PATH) naming the offset of the first fault.
    static ObjectPath Parse(std::string_view text);

    // Builders. A malformed part throws Error(WBEM_E_INVALID_PARAMETER) and changes nothing.
    /// A host name ("." for the local computer): ASCII letters, digits, '.', '-', '_', not starting
    /// with '-'.
    ObjectPath& SetServer(std::string server);
    /// Namespace names separated by '\', e.g. "root\Tessaro".
    ObjectPath& SetNamespace(std::string nameSpace);
    ObjectPath& SetClass(std::string className);
    /// Refused after MakeSingleton and for a name already present (case-insensitive).
    ObjectPath& AddStringKey(std::string name, std::string value);
    ObjectPath& AddIntegerKey(std::string name, std::int64_t value);
    ObjectPath& AddUnsignedKey(std::string name, std::uint64_t value);
    /// The `Class=@` form; refused when keys are present.
    ObjectPath& MakeSingleton();

    const std::string& Server() const { return server_; }
    const std::string& Namespace() const { return namespace_; }
    const std::string& ClassName() const { return class_; }
    const std::vector<Key>& Keys() const { return keys_; }
    bool IsSingleton() const { return singleton_; }
    /// The key of that name (case-insensitive), or null.
    const Key* FindKey(std::string_view name) const;

    bool IsNamespacePath() const { return class_.empty() && !namespace_.empty(); }
    bool IsClassPath() const { return !class_.empty() && keys_.empty() && !singleton_; }
    bool IsInstancePath() const { return !class_.empty() && (singleton_ || !keys_.empty()); }

    /// The whole path. Throws Error(WBEM_E_INVALID_OBJECT_PATH) for a path that cannot be written:
    /// empty, keys without a class, a server without a namespace, or longer than kMaxLength.
    std::string GetText() const;
    /// Class and keys only (the relative path), with the same failures.
    std::string GetRelativeText() const;

    bool operator==(const ObjectPath&) const = default;

private:
    void InsertKey(Key key);

    std::string server_;
    std::string namespace_;
    std::string class_;
    std::vector<Key> keys_;
    bool singleton_ = false;
};

} // namespace platform::wmi
