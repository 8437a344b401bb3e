#pragma once

// Internal to the registry layer: one SQLite connection to one hive file, shared by every open
// key of that hive in the process, and the row operations the keys are built from.
//
// Keys are rows (id, parent, name, fold) with the hive root as row 1; values are rows (key, name,
// fold, type, data) enumerated in row order. Every row operation must run inside a Transaction.

#include "platform/registry/registry.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

struct sqlite3;

namespace platform::registry {

inline constexpr std::int64_t kRootKeyId = 1;

struct KeyRow {
    std::int64_t id = 0;
    std::string name;
};

class HiveStore {
public:
    /// The process's store for `file`. A file that does not exist is created (owner-only, with
    /// owner-only folders) when `create` is true, else ERROR_FILE_NOT_FOUND.
    static std::uint32_t Acquire(const std::filesystem::path& file, bool create, std::shared_ptr<HiveStore>& store);

    HiveStore(const HiveStore&) = delete;
    HiveStore& operator=(const HiveStore&) = delete;
    ~HiveStore();

    /// False in a child process that inherited the store through fork().
    bool OwnedByThisProcess() const { return owner_ == getpid(); }
    /// ERROR_ACCESS_DENIED when the file may not be written now: no write permission bit is set
    /// on it (so that a read-only hive stays read-only even for the superuser), the process may
    /// not write it, or the connection is read-only.
    std::uint32_t CheckWritable();

    std::uint32_t KeyExists(std::int64_t id, bool& exists);
    std::uint32_t FindChild(std::int64_t parent, std::string_view name, KeyRow& child, bool& found);
    std::uint32_t AddChild(std::int64_t parent, std::string_view name, std::int64_t& id);
    /// Children in case-insensitive name order.
    std::uint32_t Children(std::int64_t parent, std::vector<KeyRow>& children);
    std::uint32_t ChildAt(std::int64_t parent, std::uint32_t index, KeyRow& child, bool& found);
    std::uint32_t GetValue(std::int64_t key, std::string_view name, Value& value, bool& found);
    std::uint32_t PutValue(std::int64_t key, std::string_view name, std::uint32_t type,
                           std::span<const std::uint8_t> data);
    std::uint32_t RemoveValue(std::int64_t key, std::string_view name, bool& found);
    /// Values in the order they were first set.
    std::uint32_t ValuesOf(std::int64_t key, std::vector<Value>& values);
    std::uint32_t ValueAt(std::int64_t key, std::uint32_t index, Value& value, bool& found);
    /// Removes everything below `id` and its values; the key row itself too when `includeSelf`.
    std::uint32_t RemoveTree(std::int64_t id, bool includeSelf);

private:
    friend class Transaction;
    explicit HiveStore(std::filesystem::path file);
    std::uint32_t Connect();
    bool ReadOnlyConnection();
    std::uint32_t CreateSchema();
    std::uint32_t Execute(const char* sql);
    std::uint32_t Begin(bool write);
    std::uint32_t Commit();
    void Rollback(bool failed);

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    pid_t owner_;
    std::recursive_mutex mutex_;
    int depth_ = 0;
    bool writing_ = false;
    bool failed_ = false;
};

/// One transaction on a store, holding the store's lock. Transactions nest within a thread: only
/// the outermost one talks to the database, and a failure inside makes the outermost one roll
/// back. The destructor rolls back what was not committed.
class Transaction {
public:
    Transaction(HiveStore& store, bool write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /// The result of beginning: ERROR_SUCCESS, ERROR_ACCESS_DENIED for a write on a read-only
    /// hive, ERROR_BUSY when another process kept the hive locked.
    std::uint32_t status() const { return status_; }
    std::uint32_t Commit();

private:
    HiveStore& store_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool write_;
    std::uint32_t status_;
    bool open_ = false;
};

/// The parts of an open key that the layer's own code works with.
class KeyAccess {
public:
    static HiveStore* Store(const Key& key) { return key.store_.get(); }
    static std::int64_t Id(const Key& key) { return key.id_; }
    static std::uint32_t Usable(const Key& key, Access needed) { return key.Usable(needed); }
};

} // namespace platform::registry
