#pragma once

// The provider's state: one SQLite database under the system root, in WAL mode, brought to the
// latest schema version on open by the migrations of migrations.cpp (the version is kept in
// PRAGMA user_version). A domain adds a migration there and reads and writes its tables here.
//
// Thread-safe: statements and transactions of different threads are serialised. Failures throw
// ProviderError(WBEM_E_FAILED) whose details carry SQLite's message.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace provider {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, std::vector<std::uint8_t>>;
using SqlRow = std::vector<SqlValue>;

/// One step of the schema: applied when the database's version is below `version`.
struct Migration {
    int version;
    const char* sql;  ///< one or more statements
};

/// The migrations in version order (migrations.cpp).
const std::vector<Migration>& Migrations();

class Database {
public:
    /// Opens the database file; `create` allows making a new one (else a missing file fails).
    /// Applies the pending migrations in one transaction each. A database of a newer schema
    /// version than this program knows fails with WBEM_E_INVALID_STREAM.
    static std::unique_ptr<Database> Open(const std::filesystem::path& file, bool create);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Runs one statement with `?` parameters bound in order.
    void Execute(std::string_view sql, const std::vector<SqlValue>& parameters = {});
    /// Runs one query; every row with its columns in order.
    std::vector<SqlRow> Query(std::string_view sql, const std::vector<SqlValue>& parameters = {});
    /// The first column of the first row, or nothing when there is no row.
    std::optional<SqlValue> QueryValue(std::string_view sql, const std::vector<SqlValue>& parameters = {});
    /// Runs `work` in one transaction, committed when it returns and rolled back when it throws
    /// (the exception passes on). Nested calls join the outer transaction.
    void Transaction(const std::function<void()>& work);

    int SchemaVersion();
    static int LatestSchemaVersion();

    /// A named text value of the provider_info table, or nothing.
    std::optional<std::string> Info(std::string_view name);
    void SetInfo(std::string_view name, std::string_view value);

private:
    explicit Database(sqlite3* db) : db_(db) {}
    void ExecScript(const char* sql);
    [[noreturn]] void Fail(const std::string& what);

    sqlite3* db_;
    std::recursive_mutex mutex_;
    int transactionDepth_ = 0;
};

} // namespace provider
