/*
 * Stores a registry hive in a SQLite file. The keys table forms a tree through parent ids, with
 * root id 1, and the vals table holds named, typed blobs per key. Both match names through a
 * folded column made by FoldName. Acquire gives out one shared connection per file per process
 * from a cache keyed by the normalised path. It creates the file and schema when asked, and
 * Connect verifies the schema version and application id. Transaction holds the store's mutex for
 * its lifetime and nests through Begin, Commit and Rollback with a depth counter. A failed inner
 * write makes the outermost commit roll back. The row methods take no lock of their own.
 */
#include "platform/registry/hive_store.h"

#include "platform/registry/locations.h"
#include "platform/registry/names.h"

#include <thread>
#include <functional>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>

namespace platform::registry {

namespace {

// Used both as SQLite's own busy timeout and as RetryWhileBusy's deadline.
constexpr int kBusyTimeoutMs = 15000;
// Kept in user_version; 0 means a file whose schema has not been created yet.
constexpr int kSchemaVersion = 1;
// Written into each new hive and required when one is opened; a file with any other id is rejected
// as ERROR_BADDB.
constexpr int kApplicationId = 0x54524547;
constexpr std::uint32_t ERROR_REGISTRY_IO_FAILED = 1016;

// Runs `step` again while it answers busy, until the busy timeout has passed. Switching a new file
// to WAL needs an exclusive lock, and when processes create the same hive at once SQLite answers
// "busy" at once instead of waiting (to break a lock cycle).
std::uint32_t RetryWhileBusy(const std::function<std::uint32_t()>& step) {
    // Each busy answer waits 5 ms before the next try. The attempt made after the deadline has
    // passed returns its busy error.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        const std::uint32_t error = step();
        if (error != ERROR_BUSY || std::chrono::steady_clock::now() >= deadline) return error;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::uint32_t ErrorFromSqlite(sqlite3* db, int code) {
    // Masking with 0xFF drops the extended-code bits that Connect turns on, so SQLITE_IOERR_WRITE,
    // for example, is handled as SQLITE_IOERR.
    switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG: return ERROR_INVALID_PARAMETER;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: {
        // The system errno separates permission and space problems from other I/O errors. Without
        // a connection there is no errno, so CANTOPEN becomes access denied and IOERR becomes the
        // registry I/O failure.
        const int system = db ? sqlite3_system_errno(db) : 0;
        if (system == EACCES || system == EPERM || system == EROFS) return ERROR_ACCESS_DENIED;
        if (system == ENOSPC || system == EDQUOT) return ERROR_DISK_FULL;
        return (code & 0xFF) == SQLITE_CANTOPEN ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
    }
    default:
        // Corrupt files, files that are not databases, and databases of another kind (whose
        // statements fail for want of our tables) all mean the file is not a usable hive.
        return ERROR_BADDB;
    }
}

// Wraps one prepared statement. status_ keeps the first failure through chained Bind calls, so
// after a failed prepare or bind the later binds and Step do nothing and error() reports the
// original code.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        status_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t number) {
        if (status_ == SQLITE_OK) status_ = sqlite3_bind_int64(statement_, index, number);
        return *this;
    }
    Statement& Bind(int index, std::string_view text) {
        if (status_ == SQLITE_OK) {
            // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as FoldName's
            // result need not outlive the call.
            status_ = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    Statement& BindBlob(int index, std::span<const std::uint8_t> data) {
        static const std::uint8_t kEmpty = 0;
        // A null pointer would bind SQL NULL rather than an empty blob.
        const void* bytes = data.empty() ? &kEmpty : data.data();
        if (status_ == SQLITE_OK) {
            status_ = sqlite3_bind_blob(statement_, index, bytes, static_cast<int>(data.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }

    /// True while a row is available; false at the end or on failure (see error()).
    bool Step() {
        // Once a statement has reached DONE or failed, it is not stepped again; SQLite's step
        // after DONE would start the query over.
        if (status_ != SQLITE_OK && status_ != SQLITE_ROW) return false;
        status_ = sqlite3_step(statement_);
        return status_ == SQLITE_ROW;
    }
    std::uint32_t error() const {
        // SQLITE_OK before any step, SQLITE_ROW and SQLITE_DONE all count as success.
        return status_ == SQLITE_DONE || status_ == SQLITE_ROW ? ERROR_SUCCESS : ErrorFromSqlite(db_, status_);
    }

    std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        // The length comes from sqlite3_column_bytes, so embedded NUL bytes are kept. A NULL
        // column gives an empty string.
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
    }
    std::vector<std::uint8_t> Blob(int column) const {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
        return bytes ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>();
    }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    int status_;
};

// Relies on the column order name, type, data that GetValue, ValuesOf and ValueAt all select.
Value ValueFromRow(const Statement& row) {
    Value value;
    value.name = row.Text(0);
    value.type = static_cast<std::uint32_t>(row.Integer(1));
    value.data = row.Blob(2);
    return value;
}

// Device and inode name the file itself, so a file replaced at the same path compares unequal.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool Identify(const std::filesystem::path& file, FileIdentity& identity) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

bool Writable(const std::filesystem::path& file) {
    struct stat info {};
    // Requires both a write bit in the mode and write access for this process.
    return stat(file.c_str(), &info) == 0 && (info.st_mode & 0222) != 0 && access(file.c_str(), W_OK) == 0;
}

// A read-only hive leaves its write-ahead files read-only too (they copy the hive's mode); once
// the hive is writable again they would keep every writer out, so they follow the hive's mode.
void MatchCompanionFiles(const std::filesystem::path& file) {
    struct stat hive {};
    // Skipped unless the hive itself is writable. lstat and S_ISREG leave symlinks and special
    // files alone, and only files owned by the effective user are changed, taking the hive's read
    // and write bits.
    if (stat(file.c_str(), &hive) != 0 || !Writable(file)) return;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = file.string() + suffix;
        struct stat info {};
        if (lstat(companion.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            access(companion.c_str(), W_OK) != 0) {
            chmod(companion.c_str(), hive.st_mode & 0666);
        }
    }
}

// A weak pointer, so the cache does not keep a store alive; expired entries are purged on the next
// Acquire.
struct CacheEntry {
    std::weak_ptr<HiveStore> store;
    FileIdentity identity;
};

} // namespace

// owner_ records the creating process so that OwnedByThisProcess can recognise a copy inherited
// through fork().
HiveStore::HiveStore(std::filesystem::path file) : file_(std::move(file)), owner_(getpid()) {}

HiveStore::~HiveStore() {
    // A store inherited through fork() belongs to the parent: closing it here could checkpoint
    // or remove the parent's write-ahead log.
    if (db_ && OwnedByThisProcess()) sqlite3_close(db_);
}

std::uint32_t HiveStore::Acquire(const std::filesystem::path& file, bool create, std::shared_ptr<HiveStore>& store) {
    static std::mutex cacheMutex;
    static std::map<std::string, CacheEntry> cache;

    std::error_code ignored;
    // Normalising lets "a/../b/h" and "b/h" share one cache entry; symlinks are not resolved.
    const auto full = std::filesystem::absolute(file, ignored).lexically_normal();
    std::lock_guard guard(cacheMutex);
    std::erase_if(cache, [](const auto& item) { return item.second.store.expired(); });

    FileIdentity identity;
    if (!Identify(full, identity)) {
        // stat's errno is still current here. Only a missing file leads on to creation.
        if (errno != ENOENT) return Win32ErrorFromErrno(errno);
        if (!create) return ERROR_FILE_NOT_FOUND;
        if (const int error = CreatePrivateFolders(full.parent_path())) return Win32ErrorFromErrno(error);
        // O_NOFOLLOW refuses a symlink as the last path component. The empty file that results
        // opens as an empty database whose user_version is 0, so Connect goes on to create the
        // schema.
        const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return Win32ErrorFromErrno(errno);
        close(fd);
        if (!Identify(full, identity)) return Win32ErrorFromErrno(errno);
    }

    // Reuse the open connection unless the file was replaced since, it came through fork(), or
    // it was opened read-only and the file has become writable.
    auto& entry = cache[full.string()];
    // Example: when the hive was deleted and recreated, the inode differs, so a fresh connection
    // is opened and replaces the cache entry.
    if (auto existing = entry.store.lock(); existing && existing->OwnedByThisProcess() && entry.identity == identity &&
                                            !(existing->ReadOnlyConnection() && Writable(full))) {
        store = std::move(existing);
        return ERROR_SUCCESS;
    }
    MatchCompanionFiles(full);
    std::shared_ptr<HiveStore> created(new HiveStore(full));
    // When Connect fails, the cache entry and store are left as they were, and created is
    // destroyed, which closes its connection.
    if (const auto error = created->Connect()) return error;
    entry = {created, identity};
    store = std::move(created);
    return ERROR_SUCCESS;
}

std::uint32_t HiveStore::Execute(const char* sql) {
    return ErrorFromSqlite(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

std::uint32_t HiveStore::Connect() {
    // Without SQLITE_OPEN_CREATE the file must already exist. With NOMUTEX, SQLite does no locking
    // on the connection itself.
    const int opened = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) return ErrorFromSqlite(db_, opened);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);

    std::int64_t schema = 0;
    {
        // Scoped: a statement left on its row would keep a read transaction open.
        Statement version(db_, "PRAGMA user_version");
        if (version.Step()) schema = version.Integer(0);
        if (const auto error = version.error()) return error;
    }
    if (schema == 0) {
        // A fresh file gets its schema; a file with any other nonzero version is refused.
        if (const auto error = CreateSchema()) return error;
    } else if (schema != kSchemaVersion) {
        return ERROR_BADDB;
    }
    {
        Statement application(db_, "PRAGMA application_id");
        // A missing row or a different id means a foreign file. A failure of the query itself is
        // reported instead of ERROR_BADDB.
        if (!application.Step() || application.Integer(0) != kApplicationId) {
            return application.error() ? application.error() : ERROR_BADDB;
        }
    }
    return Execute("PRAGMA synchronous=FULL");
}

std::uint32_t HiveStore::CreateSchema() {
    // Checked first, so a read-only file fails with access denied rather than with a SQLite error
    // partway through.
    if (const auto error = CheckWritable()) return error;
    if (const auto error = RetryWhileBusy([&] { return Execute("PRAGMA journal_mode=WAL"); })) return error;
    // BEGIN IMMEDIATE takes the write lock, so processes creating the same hive at once take turns
    // here.
    if (const auto error = Execute("BEGIN IMMEDIATE")) return error;
    // Another process may have created the schema while this one waited for the lock.
    std::int64_t schema = -1;
    std::int64_t objects = 0;
    std::uint32_t error = ERROR_SUCCESS;
    {
        Statement query(db_, "SELECT (SELECT user_version FROM pragma_user_version), count(*) FROM sqlite_schema");
        if (query.Step()) {
            schema = query.Integer(0);
            objects = query.Integer(1);
        }
        error = query.error();
    }
    // When another process has already set the version, nothing is created and the empty
    // transaction is committed.
    if (!error && schema == 0) {
        // A database that already holds tables of its own is some other program's file.
        if (objects != 0) error = ERROR_BADDB;
        if (!error) {
            // AUTOINCREMENT: a deleted key's id is never given to a new key, so an open handle
            // to a deleted key cannot come to address another one.
            const std::string schemaSql =
                "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, name TEXT NOT NULL, "
                "  fold TEXT NOT NULL, UNIQUE(parent, fold));"
                "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, "
                "  type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
                "INSERT INTO keys(id, parent, name, fold) VALUES(1, NULL, '', '');"
                "PRAGMA application_id=" + std::to_string(kApplicationId) + ";"
                "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
            error = Execute(schemaSql.c_str());
        }
    }
    if (error) {
        // The rollback's own result is ignored so that the first error is the one returned.
        Execute("ROLLBACK");
        return error;
    }
    return Execute("COMMIT");
}

bool HiveStore::ReadOnlyConnection() {
    std::lock_guard guard(mutex_);
    return sqlite3_db_readonly(db_, "main") == 1;
}

std::uint32_t HiveStore::CheckWritable() {
    // A connection that SQLite opened read-only is refused, and so is a read-write one whose file
    // has since lost write permission.
    if (ReadOnlyConnection()) return ERROR_ACCESS_DENIED;
    struct stat info {};
    if (stat(file_.c_str(), &info) != 0) return Win32ErrorFromErrno(errno);
    return Writable(file_) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

std::uint32_t HiveStore::Begin(bool write) {
    if (depth_ > 0) {
        // A write nested inside an outer read transaction is refused; any other nesting only
        // increases the depth.
        if (write && !writing_) return ERROR_INVALID_PARAMETER;
        ++depth_;
        return ERROR_SUCCESS;
    }
    if (write) {
        if (const auto error = CheckWritable()) return error;
    }
    // A write starts with BEGIN IMMEDIATE, so a lock conflict appears here instead of at the first
    // write.
    if (const auto error = Execute(write ? "BEGIN IMMEDIATE" : "BEGIN")) return error;
    depth_ = 1;
    writing_ = write;
    // failed_ is reset only by the outermost Begin, so marks from inner rollbacks gather over the
    // whole transaction.
    failed_ = false;
    return ERROR_SUCCESS;
}

std::uint32_t HiveStore::Commit() {
    if (depth_ > 1) {
        --depth_;
        return ERROR_SUCCESS;
    }
    depth_ = 0;
    // An inner write rolled back inside this transaction undoes all of it, and ERROR_CANCELLED is
    // returned.
    if (failed_) {
        Execute("ROLLBACK");
        return ERROR_CANCELLED;
    }
    const auto error = Execute("COMMIT");
    // A failed COMMIT can leave the transaction open, for example while busy, so it is rolled back
    // to keep the connection usable.
    if (error && !sqlite3_get_autocommit(db_)) Execute("ROLLBACK");
    return error;
}

void HiveStore::Rollback(bool failed) {
    if (depth_ > 1) {
        --depth_;
        // Only a failed inner scope, meaning a write, marks the whole transaction; an inner read
        // just ends.
        if (failed) failed_ = true;
        return;
    }
    depth_ = 0;
    // The autocommit check skips ROLLBACK when no transaction is actually open.
    if (!sqlite3_get_autocommit(db_)) Execute("ROLLBACK");
}

std::uint32_t HiveStore::KeyExists(std::int64_t id, bool& exists) {
    Statement query(db_, "SELECT 1 FROM keys WHERE id = ?1");
    exists = query.Bind(1, id).Step();
    return query.error();
}

std::uint32_t HiveStore::FindChild(std::int64_t parent, std::string_view name, KeyRow& child, bool& found) {
    Statement query(db_, "SELECT id, name FROM keys WHERE parent = ?1 AND fold = ?2");
    found = query.Bind(1, parent).Bind(2, FoldName(name)).Step();
    // The stored name is returned with its original case, whatever case the caller used.
    if (found) child = {query.Integer(0), query.Text(1)};
    return query.error();
}

std::uint32_t HiveStore::AddChild(std::int64_t parent, std::string_view name, std::int64_t& id) {
    Statement insert(db_, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
    insert.Bind(1, parent).Bind(2, name).Bind(3, FoldName(name)).Step();
    // The id is meaningful only when error() reports success.
    id = sqlite3_last_insert_rowid(db_);
    return insert.error();
}

std::uint32_t HiveStore::Children(std::int64_t parent, std::vector<KeyRow>& children) {
    // Uses the same order as ChildAt, so walking indexes 0, 1, 2 visits the children in this
    // order.
    Statement query(db_, "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY fold, name");
    query.Bind(1, parent);
    children.clear();
    while (query.Step()) children.push_back({query.Integer(0), query.Text(1)});
    return query.error();
}

std::uint32_t HiveStore::ChildAt(std::int64_t parent, std::uint32_t index, KeyRow& child, bool& found) {
    Statement query(db_, "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY fold, name LIMIT 1 OFFSET ?2");
    // Each call runs a new query that skips index rows, so walking every child this way costs more
    // as the index grows.
    found = query.Bind(1, parent).Bind(2, static_cast<std::int64_t>(index)).Step();
    if (found) child = {query.Integer(0), query.Text(1)};
    return query.error();
}

std::uint32_t HiveStore::GetValue(std::int64_t key, std::string_view name, Value& value, bool& found) {
    Statement query(db_, "SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2");
    found = query.Bind(1, key).Bind(2, FoldName(name)).Step();
    if (found) value = ValueFromRow(query);
    return query.error();
}

std::uint32_t HiveStore::PutValue(std::int64_t key, std::string_view name, std::uint32_t type,
                                  std::span<const std::uint8_t> data) {
    // An update keeps the row (its stored name and its place in the order).
    Statement upsert(db_,
                     "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                     "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    // Example: storing "Foo" and then "FOO" updates the "Foo" row, which keeps the name "Foo" and
    // its rowid.
    upsert.Bind(1, key).Bind(2, name).Bind(3, FoldName(name)).Bind(4, static_cast<std::int64_t>(type)).BindBlob(5, data).Step();
    return upsert.error();
}

std::uint32_t HiveStore::RemoveValue(std::int64_t key, std::string_view name, bool& found) {
    Statement remove(db_, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    remove.Bind(1, key).Bind(2, FoldName(name)).Step();
    // sqlite3_changes counts the rows deleted by this statement on this connection; 0 means no
    // value had that name.
    found = sqlite3_changes(db_) > 0;
    return remove.error();
}

std::uint32_t HiveStore::ValuesOf(std::int64_t key, std::vector<Value>& values) {
    // Rowid order is insertion order, and an update through PutValue keeps its row's place.
    Statement query(db_, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid");
    query.Bind(1, key);
    values.clear();
    while (query.Step()) values.push_back(ValueFromRow(query));
    return query.error();
}

std::uint32_t HiveStore::ValueAt(std::int64_t key, std::uint32_t index, Value& value, bool& found) {
    Statement query(db_, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
    found = query.Bind(1, key).Bind(2, static_cast<std::int64_t>(index)).Step();
    if (found) value = ValueFromRow(query);
    return query.error();
}

std::uint32_t HiveStore::RemoveTree(std::int64_t id, bool includeSelf) {
    // The recursive CTE collects id and all of its descendants. Their values are deleted first,
    // then the keys.
    Statement values(db_,
                     "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
                     "DELETE FROM vals WHERE key IN tree");
    values.Bind(1, id).Step();
    if (const auto error = values.error()) return error;
    Statement keys(db_,
                   "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
                   "DELETE FROM keys WHERE id IN tree AND (?2 OR id <> ?1)");
    keys.Bind(1, id).Bind(2, static_cast<std::int64_t>(includeSelf)).Step();
    return keys.error();
}

// The mutex is locked in the member initialiser, before Begin runs, and stays locked until the
// Transaction is destroyed.
Transaction::Transaction(HiveStore& store, bool write) : store_(store), lock_(store.mutex_), write_(write) {
    status_ = store_.Begin(write);
    // After a failed Begin, open_ stays false, so the destructor does nothing and Commit returns
    // the Begin error.
    open_ = status_ == ERROR_SUCCESS;
}

Transaction::~Transaction() {
    // An unfinished read simply ends; an unfinished write undoes the enclosing transaction too.
    if (open_) store_.Rollback(write_);
}

std::uint32_t Transaction::Commit() {
    if (!open_) return status_;
    // open_ is cleared before committing, so the destructor never rolls back afterwards, even when
    // the commit fails, since Commit has already rolled back in that case.
    open_ = false;
    return store_.Commit();
}

} // namespace platform::registry
