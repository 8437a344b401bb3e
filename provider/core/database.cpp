#include "provider/core/database.h"

#include "provider/core/provider_error.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace provider {

namespace {

// Owns a prepared statement for one scope and finalizes it on every exit path, including when Fail
// throws.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) {
        const char* tail = nullptr;
        rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, &tail);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Preparing empty or comment-only SQL succeeds with a null statement, so both checks are
    // needed.
    bool Ok() const { return rc_ == SQLITE_OK && statement_ != nullptr; }
    sqlite3_stmt* Get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
    int rc_;
};

int Bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
    return std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return sqlite3_bind_null(statement, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return sqlite3_bind_int64(statement, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(statement, index, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's parameters need
                // not outlive the bind.
                return sqlite3_bind_text(statement, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            } else {
                return sqlite3_bind_blob(statement, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            }
        },
        value);
}

SqlValue Column(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, index);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        // The length comes from sqlite3_column_bytes, so text with embedded zero bytes keeps its
        // full size.
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
        return std::vector<std::uint8_t>(data, data + size);
    }
    default:
        return nullptr;
    }
}

// Crash tests only (TESSARO_PROVIDER_TEST=1): TESSARO_CRASH_AT_COMMIT=N kills the process just
// before its Nth commit, when everything a change does outside the database has been done.
void CrashBeforeCommitWhenAsked() {
    // Computed once per process. It stays 0, which disables the crash, unless the test variable is
    // exactly "1" and the commit count is set.
    static const long target = [] {
        const char* test = std::getenv("TESSARO_PROVIDER_TEST");
        const char* at = std::getenv("TESSARO_CRASH_AT_COMMIT");
        return test && at && std::strcmp(test, "1") == 0 ? std::atol(at) : 0L;
    }();
    static std::atomic<long> commits{0};
    // The counter counts every outermost commit in the process, including migration commits made
    // while opening. With a target of 3, the third commit is never reached.
    if (target > 0 && ++commits == target) ::raise(SIGKILL);
}

} // namespace

std::unique_ptr<Database> Database::Open(const std::filesystem::path& file, bool create) {
    if (create) {
        // Made owner-only before SQLite creates it; its journal files take the same mode.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    sqlite3* db = nullptr;
    // FULLMUTEX lets SQLite serialise the connection internally as well. CREATE is added only when
    // the caller allows a new file.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw ProviderError(WBEM_E_FAILED, "The provider database cannot be opened.", file.string() + ": " + message);
    }
    std::unique_ptr<Database> database(new Database(db));
    // Other processes using the file can hold it locked; each statement waits up to 10 seconds
    // before reporting busy.
    sqlite3_busy_timeout(db, 10000);
    database->ExecScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    const int version = database->SchemaVersion();
    if (version > LatestSchemaVersion()) {
        throw ProviderError(WBEM_E_INVALID_STREAM, "The provider database was written by a newer version.",
                            file.string() + ": schema version " + std::to_string(version));
    }
    // Migrations are applied in list order, skipping those at or below the stored version. From
    // version 2 with migrations 1 to 4, only 3 and 4 run. Each sets user_version inside its own
    // transaction, so a failure leaves the version of the last complete step.
    for (const Migration& migration : Migrations()) {
        if (migration.version <= version) continue;
        database->Transaction([&] {
            database->ExecScript(migration.sql);
            database->ExecScript(("PRAGMA user_version=" + std::to_string(migration.version) + ";").c_str());
        });
    }
    return database;
}

Database::~Database() { sqlite3_close(db_); }

// Thrown with the connection's latest SQLite message, so callers must call it right after the
// failing SQLite call.
void Database::Fail(const std::string& what) {
    throw ProviderError(WBEM_E_FAILED, "The provider database cannot be used.", what + ": " + sqlite3_errmsg(db_));
}

void Database::ExecScript(const char* sql) {
    std::lock_guard lock(mutex_);
    char* error = nullptr;
    // sqlite3_exec runs every statement of a script in turn and stops at the first error.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw ProviderError(WBEM_E_FAILED, "The provider database cannot be used.", message);
    }
}

std::vector<SqlRow> Database::Query(std::string_view sql, const std::vector<SqlValue>& parameters) {
    std::lock_guard lock(mutex_);
    Statement statement(db_, sql);
    if (!statement.Ok()) Fail("cannot prepare a statement");
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (Bind(statement.Get(), static_cast<int>(i + 1), parameters[i]) != SQLITE_OK) Fail("cannot bind a value");
    }
    std::vector<SqlRow> rows;
    while (true) {
        const int rc = sqlite3_step(statement.Get());
        if (rc == SQLITE_DONE) break;
        // Any step result other than a row or completion ends the query by throwing. Rows
        // collected so far are dropped.
        if (rc != SQLITE_ROW) Fail("cannot run a statement");
        SqlRow row;
        const int columns = sqlite3_column_count(statement.Get());
        for (int c = 0; c < columns; ++c) row.push_back(Column(statement.Get(), c));
        rows.push_back(std::move(row));
    }
    return rows;
}

void Database::Execute(std::string_view sql, const std::vector<SqlValue>& parameters) { Query(sql, parameters); }

std::optional<SqlValue> Database::QueryValue(std::string_view sql, const std::vector<SqlValue>& parameters) {
    auto rows = Query(sql, parameters);
    // A row whose first column is NULL gives a value holding nullptr, not an empty optional.
    if (rows.empty() || rows.front().empty()) return std::nullopt;
    return std::move(rows.front().front());
}

void Database::Transaction(const std::function<void()>& work) {
    std::lock_guard lock(mutex_);
    // An inner call only counts depth. An exception passes to the outer call, whose rollback
    // undoes the inner work too.
    if (transactionDepth_ > 0) {
        ++transactionDepth_;
        try {
            work();
        } catch (...) {
            --transactionDepth_;
            throw;
        }
        --transactionDepth_;
        return;
    }
    // IMMEDIATE takes the write lock at once, so a busy database fails here before any work runs,
    // not partway through it.
    ExecScript("BEGIN IMMEDIATE;");
    transactionDepth_ = 1;
    try {
        work();
    } catch (...) {
        transactionDepth_ = 0;
        // Rollback uses sqlite3_exec directly, so a failing rollback cannot replace the exception
        // being passed on.
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
    // Depth returns to 0 before the commit, so a failed commit leaves the object ready for the
    // next transaction.
    transactionDepth_ = 0;
    CrashBeforeCommitWhenAsked();
    try {
        ExecScript("COMMIT;");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

int Database::SchemaVersion() {
    const auto value = QueryValue("PRAGMA user_version;");
    // A missing or non-integer result counts as version 0, the state of a new file.
    return value && std::holds_alternative<std::int64_t>(*value) ? static_cast<int>(std::get<std::int64_t>(*value)) : 0;
}

// Relies on Migrations being in version order, so the last entry carries the highest version.
int Database::LatestSchemaVersion() { return Migrations().empty() ? 0 : Migrations().back().version; }

std::optional<std::string> Database::Info(std::string_view name) {
    const auto value = QueryValue("SELECT value FROM provider_info WHERE name = ?;", {std::string(name)});
    if (!value || !std::holds_alternative<std::string>(*value)) return std::nullopt;
    return std::get<std::string>(*value);
}

void Database::SetInfo(std::string_view name, std::string_view value) {
    // The upsert inserts a new name or overwrites the value of an existing one in one statement.
    Execute("INSERT INTO provider_info (name, value) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET value = excluded.value;",
            {std::string(name), std::string(value)});
}

} // namespace provider
