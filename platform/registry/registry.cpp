/*
 * Implements Key on a shared HiveStore. Each operation first checks that the handle is open in
 * this process and grants the access it needs. It then opens a read or write Transaction, confirms
 * with CheckAlive that the key's row still exists, and calls one store method before committing.
 * Opening and creating both go through OpenBelow, which splits the path and walks it with
 * FindChild to map names to row ids; when creating, it walks again under the write lock and then
 * adds the missing children. The typed getters and setters wrap QueryValue and SetValue with the
 * Encode and Decode helpers. The free functions map hive names to the Hive enum through one table.
 */
#include "platform/registry/registry.h"

#include "platform/base/utf.h"
#include "platform/registry/hive_store.h"
#include "platform/registry/locations.h"
#include "platform/registry/names.h"
#include "platform/registry/value_data.h"

#include <algorithm>

namespace platform::registry {

namespace {

// Full and short spelling of one hive. kHiveNames is the single table that both HiveName and
// ParseHive search.
struct HiveNames {
    Hive hive;
    const char* full;
    const char* brief;
};

constexpr HiveNames kHiveNames[] = {
    {Hive::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {Hive::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {Hive::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
};

// Only A to Z are folded to lower case, by adding 32; every other byte, including each byte of a
// UTF-8 sequence, must match exactly. std::equal over both ranges fails on differing lengths, so
// "HKCU" never matches a prefix of a longer name.
bool SameAsciiText(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// True only when every bit of `needed` is set in `granted`. ReadWrite (3) grants Read (1) and
// Write (2), but Read does not grant ReadWrite, because 1 & 3 is 1, not 3.
bool Grants(Access granted, Access needed) {
    return (static_cast<int>(granted) & static_cast<int>(needed)) == static_cast<int>(needed);
}

// Components in a stored path are its separators plus one, and zero for the root's empty path; for
// example, "A\B\C" gives 3.
std::size_t Depth(const std::string& path) {
    return path.empty() ? 0 : static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\')) + 1;
}

// No backslash is added before the first component, so the root's path "" plus "Software" gives
// "Software", not "\Software".
void AppendComponent(std::string& path, std::string_view name) {
    if (!path.empty()) path += '\\';
    path += name;
}

// The key addressed by `parts` below `start`, as far as it exists: `reached` counts the
// components found.
std::uint32_t Walk(HiveStore& store, std::int64_t start, const std::vector<std::string_view>& parts,
                   std::int64_t& id, std::string& storedPath, std::size_t& reached) {
    // Starting at `start` means an empty parts list yields the start key itself, with reached 0.
    id = start;
    reached = 0;
    for (const auto part : parts) {
        KeyRow child;
        bool found = false;
        if (const auto error = store.FindChild(id, part, child, found)) return error;
        // A missing component is not an error here. The caller compares `reached` with
        // parts.size() to choose between not found and creating the rest; `id` then holds the
        // deepest key that exists.
        if (!found) return ERROR_SUCCESS;
        id = child.id;
        // The stored name is appended, not the requested one, so the path keeps the case the key
        // was created with. Asking for "software" under a child stored as "Software" appends
        // "Software".
        AppendComponent(storedPath, child.name);
        ++reached;
    }
    return ERROR_SUCCESS;
}

// A row that no longer exists, because another handle or process deleted it, becomes
// ERROR_KEY_DELETED. Callers run this inside their transaction, so the check and the work that
// follows see the same state.
std::uint32_t CheckAlive(HiveStore& store, std::int64_t id) {
    bool exists = false;
    if (const auto error = store.KeyExists(id, exists)) return error;
    return exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The existing key addressed by `parts` below the live key `start` (inside a transaction);
// ERROR_FILE_NOT_FOUND when a component is missing.
std::uint32_t FindExisting(HiveStore& store, std::int64_t start, const std::vector<std::string_view>& parts,
                           std::int64_t& id) {
    if (const auto error = CheckAlive(store, start)) return error;
    std::string ignored;
    std::size_t reached = 0;
    if (const auto error = Walk(store, start, parts, id, ignored, reached)) return error;
    return reached < parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

} // namespace

// For a value outside the table, this returns "" rather than null, so FullName can still append to
// it.
const char* HiveName(Hive hive) {
    for (const auto& names : kHiveNames) {
        if (names.hive == hive) return names.full;
    }
    return "";
}

// Tries the full name, then the short name, of each hive in table order; on failure `hive` is left
// unchanged.
bool ParseHive(std::string_view name, Hive& hive) {
    for (const auto& names : kHiveNames) {
        if (SameAsciiText(name, names.full) || SameAsciiText(name, names.brief)) {
            hive = names.hive;
            return true;
        }
    }
    return false;
}

// Splits at the first backslash. With no backslash, the whole text must be a hive name and `path`
// becomes empty, so "HKCU" addresses the root; "HKCU\" also gives an empty path.
bool SplitRootedPath(std::string_view rootedPath, Hive& hive, std::string_view& path) {
    const std::size_t separator = rootedPath.find('\\');
    if (!ParseHive(rootedPath.substr(0, separator), hive)) return false;
    path = separator == std::string_view::npos ? std::string_view() : rootedPath.substr(separator + 1);
    return true;
}

Key::Key() = default;
Key::~Key() = default;
Key::Key(const Key&) = default;
Key& Key::operator=(const Key&) = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

// Assigning a default Key drops only this handle's share of the store; copies keep theirs, and the
// hive is not touched.
void Key::Close() {
    *this = Key();
}

// For example, CurrentUser with path "Software\Tessaro" gives
// "HKEY_CURRENT_USER\Software\Tessaro"; the root gives the bare hive name.
std::string Key::FullName() const {
    std::string name = HiveName(hive_);
    if (!path_.empty()) name += '\\' + path_;
    return name;
}

std::uint32_t Key::Usable(Access needed) const {
    // A default or closed Key has no store, and OwnedByThisProcess refuses a handle used in a
    // forked child. These are checked before access, so an unopened key reports
    // ERROR_INVALID_HANDLE rather than ERROR_ACCESS_DENIED.
    if (!store_ || !store_->OwnedByThisProcess()) return ERROR_INVALID_HANDLE;
    return Grants(access_, needed) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

std::uint32_t Key::Open(Hive hive, std::string_view path, Access access, Key& key) {
    std::vector<std::string_view> parts;
    if (const auto error = SplitKeyPath(path, parts)) return error;
    // A hive root always exists, so opening it makes the hive's file; a subkey of a hive without
    // a file simply does not exist.
    Key root;
    if (const auto error = HiveStore::Acquire(HiveFile(hive), parts.empty(), root.store_)) return error;
    root.hive_ = hive;
    root.id_ = kRootKeyId;
    // The temporary root gets ReadWrite only so the walk below can run; the returned key carries
    // the caller's `access`, which OpenBelow copies into the result.
    root.access_ = Access::ReadWrite;
    return root.OpenBelow(path, access, false, key, nullptr);
}

std::uint32_t Key::Create(Hive hive, std::string_view path, Access access, Key& key, bool* created) {
    std::vector<std::string_view> parts;
    if (const auto error = SplitKeyPath(path, parts)) return error;
    Key root;
    // Unlike Open, Create always passes true, because the key it reaches will be written into the
    // hive's file.
    if (const auto error = HiveStore::Acquire(HiveFile(hive), true, root.store_)) return error;
    root.hive_ = hive;
    root.id_ = kRootKeyId;
    root.access_ = Access::ReadWrite;
    return root.OpenBelow(path, access, true, key, created);
}

// Opening relative to this key needs only a live handle, not any access right on this key.
std::uint32_t Key::Open(std::string_view path, Access access, Key& key) const {
    if (!store_ || !store_->OwnedByThisProcess()) return ERROR_INVALID_HANDLE;
    return OpenBelow(path, access, false, key, nullptr);
}

std::uint32_t Key::Create(std::string_view path, Access access, Key& key, bool* created) const {
    // Creating a subkey needs Write on this key, checked before any transaction.
    if (const auto error = Usable(Access::Write)) return error;
    return OpenBelow(path, access, true, key, created);
}

std::uint32_t Key::OpenBelow(std::string_view path, Access access, bool create, Key& key, bool* created) const {
    std::vector<std::string_view> parts;
    if (const auto error = SplitKeyPath(path, parts)) return error;
    // Length of the resulting path in UTF-16 units, counting a separator only when both sides are
    // non-empty. For example, path_ "Software" (8) joined with "Tessaro" (7) gives 16.
    const std::size_t length = Utf16Length(path_) + (path_.empty() || path.empty() ? 0 : 1) + Utf16Length(path);
    // Depth counts from the hive root. A key at depth 510 may open a two-component path but not a
    // three-component one.
    if (Depth(path_) + parts.size() > kMaxDepth || length > kMaxPathLength) return ERROR_INVALID_PARAMETER;

    Key result;
    result.store_ = store_;
    result.hive_ = hive_;
    result.access_ = access;
    std::size_t reached = 0;
    {
        // The first walk runs under a read transaction, which ends at the closing brace before any
        // write transaction is opened.
        Transaction read(*store_, false);
        if (const auto error = read.status()) return error;
        if (const auto error = CheckAlive(*store_, id_)) return error;
        result.path_ = path_;
        if (const auto error = Walk(*store_, id_, parts, result.id_, result.path_, reached)) return error;
    }
    if (reached == parts.size()) {
        if (Grants(access, Access::Write)) {
            // An existing key requested with Write is checked for writability now, so Open fails
            // up front with the hive's error instead of at the first write.
            if (const auto error = store_->CheckWritable()) return error;
        }
        // `created` is false whenever the whole path already existed at the first walk.
        if (created) *created = false;
        key = std::move(result);
        return ERROR_SUCCESS;
    }
    if (!create) return ERROR_FILE_NOT_FOUND;

    // Walk again under the write lock: another process may have changed the tree meanwhile.
    Transaction write(*store_, true);
    if (const auto error = write.status()) return error;
    if (const auto error = CheckAlive(*store_, id_)) return error;
    // Reset, because the first walk already appended the components it found.
    result.path_ = path_;
    if (const auto error = Walk(*store_, id_, parts, result.id_, result.path_, reached)) return error;
    // Decided under the write lock. If another process made the whole path between the two walks,
    // nothing is added and `created` reports false.
    const bool isNew = reached < parts.size();
    for (std::size_t i = reached; i < parts.size(); ++i) {
        // Each AddChild creates the next component under the one just made and advances
        // result.id_. For "A\B\C" with only A present, reached is 1, so B and then C are added.
        if (const auto error = store_->AddChild(result.id_, parts[i], result.id_)) return error;
        AppendComponent(result.path_, parts[i]);
    }
    // The new key is handed to the caller only after Commit succeeds.
    if (const auto error = write.Commit()) return error;
    if (created) *created = isNew;
    key = std::move(result);
    return ERROR_SUCCESS;
}

std::uint32_t Key::QueryValue(std::string_view name, Value& value) const {
    if (const auto error = Usable(Access::Read)) return error;
    // The name is validated before any transaction, so a bad name fails without locking the hive.
    if (const auto error = CheckValueName(name)) return error;
    Transaction read(*store_, false);
    if (const auto error = read.status()) return error;
    if (const auto error = CheckAlive(*store_, id_)) return error;
    bool found = false;
    if (const auto error = store_->GetValue(id_, name, value, found)) return error;
    return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

std::uint32_t Key::SetValue(std::string_view name, std::uint32_t type, std::span<const std::uint8_t> data) const {
    if (const auto error = Usable(Access::Write)) return error;
    if (const auto error = CheckValueName(name)) return error;
    // Checked before locking; data of exactly kMaxDataSize bytes is still accepted.
    if (data.size() > kMaxDataSize) return ERROR_INVALID_PARAMETER;
    Transaction write(*store_, true);
    if (const auto error = write.status()) return error;
    if (const auto error = CheckAlive(*store_, id_)) return error;
    if (const auto error = store_->PutValue(id_, name, type, data)) return error;
    return write.Commit();
}

std::uint32_t Key::DeleteValue(std::string_view name) const {
    if (const auto error = Usable(Access::Write)) return error;
    if (const auto error = CheckValueName(name)) return error;
    Transaction write(*store_, true);
    if (const auto error = write.status()) return error;
    if (const auto error = CheckAlive(*store_, id_)) return error;
    bool found = false;
    if (const auto error = store_->RemoveValue(id_, name, found)) return error;
    // A missing value returns before Commit, so no write is made for it.
    if (!found) return ERROR_FILE_NOT_FOUND;
    return write.Commit();
}

// Each call takes its own read transaction, so indices can shift if another process adds or
// removes subkeys between calls. SubKeyNames reads the whole list in one transaction.
std::uint32_t Key::EnumSubKey(std::uint32_t index, std::string& name) const {
    if (const auto error = Usable(Access::Read)) return error;
    Transaction read(*store_, false);
    if (const auto error = read.status()) return error;
    if (const auto error = CheckAlive(*store_, id_)) return error;
    KeyRow child;
    bool found = false;
    if (const auto error = store_->ChildAt(id_, index, child, found)) return error;
    if (!found) return ERROR_NO_MORE_ITEMS;
    name = std::move(child.name);
    return ERROR_SUCCESS;
}

std::uint32_t Key::EnumValue(std::uint32_t index, Value& value) const {
    if (const auto error = Usable(Access::Read)) return error;
    Transaction read(*store_, false);
    if (const auto error = read.status()) return error;
    if (const auto error = CheckAlive(*store_, id_)) return error;
    bool found = false;
    if (const auto error = store_->ValueAt(id_, index, value, found)) return error;
    return found ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
}

std::uint32_t Key::SubKeyNames(std::vector<std::string>& names) const {
    if (const auto error = Usable(Access::Read)) return error;
    Transaction read(*store_, false);
    if (const auto error = read.status()) return error;
    if (const auto error = CheckAlive(*store_, id_)) return error;
    std::vector<KeyRow> children;
    if (const auto error = store_->Children(id_, children)) return error;
    names.clear();
    for (auto& child : children) names.push_back(std::move(child.name));
    return ERROR_SUCCESS;
}

std::uint32_t Key::Values(std::vector<Value>& values) const {
    if (const auto error = Usable(Access::Read)) return error;
    Transaction read(*store_, false);
    if (const auto error = read.status()) return error;
    if (const auto error = CheckAlive(*store_, id_)) return error;
    return store_->ValuesOf(id_, values);
}

// Counts and maxima come from one read transaction and stay 0 when there are no subkeys or values.
// Name lengths are in UTF-16 units and data lengths in bytes.
std::uint32_t Key::QueryInfo(KeyInfo& info) const {
    if (const auto error = Usable(Access::Read)) return error;
    Transaction read(*store_, false);
    if (const auto error = read.status()) return error;
    if (const auto error = CheckAlive(*store_, id_)) return error;
    std::vector<KeyRow> children;
    std::vector<Value> values;
    if (const auto error = store_->Children(id_, children)) return error;
    if (const auto error = store_->ValuesOf(id_, values)) return error;
    info = KeyInfo();
    info.subKeys = static_cast<std::uint32_t>(children.size());
    info.values = static_cast<std::uint32_t>(values.size());
    for (const auto& child : children) {
        info.maxSubKeyLength = std::max(info.maxSubKeyLength, static_cast<std::uint32_t>(Utf16Length(child.name)));
    }
    for (const auto& value : values) {
        info.maxValueNameLength = std::max(info.maxValueNameLength, static_cast<std::uint32_t>(Utf16Length(value.name)));
        info.maxValueLength = std::max(info.maxValueLength, static_cast<std::uint32_t>(value.data.size()));
    }
    return ERROR_SUCCESS;
}

std::uint32_t Key::DeleteKey(std::string_view path) const {
    if (const auto error = Usable(Access::Write)) return error;
    std::vector<std::string_view> parts;
    if (const auto error = SplitKeyPath(path, parts)) return error;
    Transaction write(*store_, true);
    if (const auto error = write.status()) return error;
    std::int64_t target = 0;
    if (const auto error = FindExisting(*store_, id_, parts, target)) return error;
    // With an empty path FindExisting returns this key itself, which may be the hive root; that
    // case is refused.
    if (target == kRootKeyId) return ERROR_ACCESS_DENIED;
    KeyRow child;
    bool hasChild = false;
    // Asking for the child at index 0 is enough to learn whether any subkey exists.
    if (const auto error = store_->ChildAt(target, 0, child, hasChild)) return error;
    if (hasChild) return ERROR_ACCESS_DENIED;
    if (const auto error = store_->RemoveTree(target, true)) return error;
    return write.Commit();
}

std::uint32_t Key::DeleteTree(std::string_view path) const {
    if (const auto error = Usable(Access::Write)) return error;
    std::vector<std::string_view> parts;
    if (const auto error = SplitKeyPath(path, parts)) return error;
    Transaction write(*store_, true);
    if (const auto error = write.status()) return error;
    std::int64_t target = 0;
    if (const auto error = FindExisting(*store_, id_, parts, target)) return error;
    // With an empty path, the target is this key and the flag is false, which matches the header's
    // rule that "" clears the key's subkeys and values but keeps the key.
    if (const auto error = store_->RemoveTree(target, !parts.empty())) return error;
    return write.Commit();
}

std::uint32_t Key::Read(std::string_view name, std::uint32_t type, std::vector<std::uint8_t>& data) const {
    Value value;
    if (const auto error = QueryValue(name, value)) return error;
    // The type must match exactly: a REG_EXPAND_SZ value read through GetString fails with
    // ERROR_INVALID_DATA.
    if (value.type != type) return ERROR_INVALID_DATA;
    data = std::move(value.data);
    return ERROR_SUCCESS;
}

std::uint32_t Key::GetString(std::string_view name, std::string& text) const {
    Bytes data;
    if (const auto error = Read(name, REG_SZ, data)) return error;
    return DecodeString(data, text);
}

std::uint32_t Key::SetString(std::string_view name, std::string_view text) const {
    Bytes data;
    if (const auto error = EncodeString(text, data)) return error;
    return SetValue(name, REG_SZ, data);
}

std::uint32_t Key::GetDword(std::string_view name, std::uint32_t& number) const {
    Bytes data;
    if (const auto error = Read(name, REG_DWORD, data)) return error;
    return DecodeDword(data, number);
}

std::uint32_t Key::SetDword(std::string_view name, std::uint32_t number) const {
    // EncodeDword returns the bytes directly; it has no failure path, unlike EncodeString.
    return SetValue(name, REG_DWORD, EncodeDword(number));
}

std::uint32_t Key::GetQword(std::string_view name, std::uint64_t& number) const {
    Bytes data;
    if (const auto error = Read(name, REG_QWORD, data)) return error;
    return DecodeQword(data, number);
}

std::uint32_t Key::SetQword(std::string_view name, std::uint64_t number) const {
    return SetValue(name, REG_QWORD, EncodeQword(number));
}

std::uint32_t Key::GetMultiString(std::string_view name, std::vector<std::string>& list) const {
    Bytes data;
    if (const auto error = Read(name, REG_MULTI_SZ, data)) return error;
    return DecodeMultiString(data, list);
}

std::uint32_t Key::SetMultiString(std::string_view name, std::span<const std::string> list) const {
    Bytes data;
    if (const auto error = EncodeMultiString(list, data)) return error;
    return SetValue(name, REG_MULTI_SZ, data);
}

std::uint32_t Key::GetBinary(std::string_view name, std::vector<std::uint8_t>& bytes) const {
    // Returns the stored bytes without decoding; only the REG_BINARY type is checked.
    return Read(name, REG_BINARY, bytes);
}

std::uint32_t Key::SetBinary(std::string_view name, std::span<const std::uint8_t> bytes) const {
    return SetValue(name, REG_BINARY, bytes);
}

} // namespace platform::registry
