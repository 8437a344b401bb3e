/*
 * Reads facts about FSFS repositories straight from their files, writes the replication-role file,
 * and wraps libsvn for creating, browsing, committing folder adds and removals, hot copying,
 * loading dumps and upgrading. Each libsvn call runs in a Pool made for it, with errors turned
 * into Failure through Check and Raise. Files are read through descriptors of opened folders,
 * never following symbolic links, and the compression verdict of fsfs.conf is cached per file
 * across calls.
 */
#include "provider/svn/repository.h"

#include "provider/svn/libsvn_support.h"

#include <apr_general.h>
#include <apr_hash.h>
#include <apr_pools.h>
#include <svn_error.h>
#include <svn_fs.h>
#include <svn_hash.h>
#include <svn_pools.h>
#include <svn_props.h>
#include <svn_repos.h>
#include <svn_io.h>
#include <svn_string.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace provider::svn {

namespace fs = std::filesystem;

namespace {


// The repository object is allocated in `pool` and is valid only as long as that pool.
svn_repos_t* Open(const fs::path& folder, apr_pool_t* pool) {
    svn_repos_t* repos = nullptr;
    Check(svn_repos_open3(&repos, folder.c_str(), nullptr, pool, pool));
    return repos;
}

// Small files are read with plain system calls: the repository list reads several per
// repository, so no stream set-up and no large buffer per file.
// Reads a file relative to an open folder (`folder` may be AT_FDCWD) without following a
// symbolic link: the web server's account can replace files in db. A short read ends the file:
// these are regular files on a local disk.
std::optional<std::string> ReadSmallFileAt(int folder, const char* name, std::size_t limit = 64 * 1024) {
    // O_NONBLOCK keeps the open from waiting when a FIFO has been put in place of the file.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    // At most `limit` bytes are read; a 70 KiB file read with the default limit yields its first
    // 64 KiB.
    while (text.size() < limit) {
        const std::size_t wanted = std::min(sizeof buffer, limit - text.size());
        const ssize_t count = ::read(fd, buffer, wanted);
        // A read interrupted by a signal is retried.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        // A short read ends the loop.
        if (static_cast<std::size_t>(count) < wanted) break;
    }
    ::close(fd);
    return text;
}

// Where a repository records its replication role, relative to its folder.
constexpr char kRoleFile[] = "conf/replication-role";

// An open folder, closed with its owner.
class FolderHandle {
public:
    FolderHandle(int parent, const char* name)
        : fd_(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~FolderHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

template <class Number> bool ParseNumber(std::string_view text, Number& number) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// Without a newline the whole text is the first line.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The compression setting of fsfs.conf: "compression" (1.10 and later) wins over the older
// "compression-level"; without either the back end's default for the format applies.
std::string ParseCompression(const std::optional<std::string>& text, std::uint32_t format) {
    std::string compression;
    std::optional<int> level;
    if (text) {
        std::string_view rest = *text;
        std::string_view section;
        auto trim = [](std::string_view value) {
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
                value.remove_suffix(1);
            return value;
        };
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            // Lines starting with whitespace or "#" are skipped, so indented continuation lines
            // are ignored.
            if (line.empty() || line[0] == '#' || line[0] == ' ' || line[0] == '\t') continue;
            if (line[0] == '[') {
                // Without a "]", npos - 1 makes the rest of the line the section name.
                section = line.substr(1, line.find(']') - 1);
                continue;
            }
            const auto equals = line.find('=');
            // Only keys of the [deltification] section count; a later line overrides an earlier
            // one.
            if (section != "deltification" || equals == std::string_view::npos) continue;
            const std::string_view key = trim(line.substr(0, equals));
            const std::string_view value = trim(line.substr(equals + 1));
            int number = 0;
            if (key == "compression") compression = value;
            else if (key == "compression-level" && ParseNumber(value, number)) level = number;
        }
    }
    if (!compression.empty()) return compression;
    // compression-level=0 gives "none" and compression-level=5 gives "zlib-5".
    if (level) return *level == 0 ? "none" : "zlib-" + std::to_string(*level);
    // With neither key, format 8 or above defaults to "lz4" and older formats to "zlib".
    return format >= 8 ? "lz4" : "zlib";
}

// fsfs.conf is mostly comments and rarely changes, so its verdict is kept per file and read
// again only when the file's identity, size or modification time differs.
std::string ReadCompression(int db, std::uint32_t format) {
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        std::int64_t modified = 0;
        std::uint32_t format = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Known {
        Stamp stamp;
        std::string compression;
    };
    static std::mutex mutex;
    // The cache is keyed by device and inode. The stamp also holds the format, because the default
    // verdict depends on it.
    static std::map<std::pair<dev_t, ino_t>, Known> known;

    struct stat info {};
    // A missing fsfs.conf, or a link in its place, gives the format's default verdict without
    // using the cache.
    if (::fstatat(db, "fsfs.conf", &info, AT_SYMLINK_NOFOLLOW) != 0) return ParseCompression(std::nullopt, format);
    const Stamp stamp{info.st_dev, info.st_ino, info.st_size,
                      std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec, format};
    {
        std::lock_guard lock(mutex);
        // A cached verdict is used only when size, modification time and format all still match.
        if (const auto found = known.find({stamp.device, stamp.inode}); found != known.end() && found->second.stamp == stamp) {
            return found->second.compression;
        }
    }
    // Parsing runs outside the lock, so two callers may parse the same file at once; the later
    // store wins.
    std::string compression = ParseCompression(ReadSmallFileAt(db, "fsfs.conf"), format);
    std::lock_guard lock(mutex);
    // Past 100,000 entries the cache is emptied wholesale rather than trimmed.
    if (known.size() > 100'000) known.clear();
    known[{stamp.device, stamp.inode}] = Known{stamp, compression};
    return compression;
}

} // namespace

bool Failure::HookFailed() const noexcept { return code_ == SVN_ERR_REPOS_HOOK_FAILURE; }

int AlreadyExistsCode() { return SVN_ERR_FS_ALREADY_EXISTS; }
int NotFoundCode() { return SVN_ERR_FS_NOT_FOUND; }
int CancelledCode() { return SVN_ERR_CANCELLED; }

std::uint32_t FsfsFacts::TotalShards() const {
    // Youngest 2500 with shards of 1000 gives 3 shards; an unsharded layout (shardSize 0) gives 0.
    return shardSize == 0 ? 0 : static_cast<std::uint32_t>(youngest / shardSize + 1);
}

std::uint32_t FsfsFacts::PackedShards() const {
    // With min-unpacked-rev 2000 and shards of 1000, 2 shards are packed.
    return shardSize == 0 ? 0 : static_cast<std::uint32_t>(minUnpackedRevision / shardSize);
}

std::optional<FsfsFacts> ReadFsfsFacts(const fs::path& folder) {
    // Both folders are opened without following links, and every later read is relative to them.
    const FolderHandle repository(AT_FDCWD, folder.c_str());
    if (!repository.IsOpen()) return std::nullopt;
    const FolderHandle db(repository.Fd(), "db");
    if (!db.IsOpen()) return std::nullopt;
    const auto reposFormat = ReadSmallFileAt(repository.Fd(), "format");
    const auto fsType = ReadSmallFileAt(db.Fd(), "fs-type");
    const auto format = ReadSmallFileAt(db.Fd(), "format");
    const auto uuid = ReadSmallFileAt(db.Fd(), "uuid");
    const auto current = ReadSmallFileAt(db.Fd(), "current");
    std::uint32_t number = 0;
    // The repository's own format file must parse as a number; its value is not used further.
    if (!reposFormat || !ParseNumber(FirstLine(*reposFormat), number)) return std::nullopt;
    // Anything but an "fsfs" back end, or a missing format, uuid or current file, is not read as a
    // repository.
    if (!fsType || FirstLine(*fsType) != "fsfs" || !format || !uuid || !current) return std::nullopt;

    FsfsFacts facts;
    std::istringstream lines(*format);
    std::string line;
    if (!std::getline(lines, line) || !ParseNumber(line, facts.formatNumber)) return std::nullopt;
    while (std::getline(lines, line)) {
        constexpr std::string_view sharded = "layout sharded ";
        // "layout sharded 1000" sets shardSize to 1000; a malformed number fails the whole read.
        if (line.starts_with(sharded) && !ParseNumber(std::string_view(line).substr(sharded.size()), facts.shardSize)) {
            return std::nullopt;
        }
        // Logical addressing is noted when the format file lists it.
        if (line == "addressing logical") facts.logAddressing = true;
    }
    facts.uuid = FirstLine(*uuid);
    if (facts.uuid.empty()) return std::nullopt;
    // Formats 1 and 2 keep "youngest next-node-id next-copy-id" on the line.
    const std::string youngest = FirstLine(*current).substr(0, FirstLine(*current).find(' '));
    if (!ParseNumber(youngest, facts.youngest)) return std::nullopt;
    // min-unpacked-rev is optional and, when absent, leaves the field at its default; a present
    // but unparsable file fails the read.
    if (auto packed = ReadSmallFileAt(db.Fd(), "min-unpacked-rev")) {
        if (!ParseNumber(FirstLine(*packed), facts.minUnpackedRevision)) return std::nullopt;
    }
    facts.compression = ReadCompression(db.Fd(), facts.formatNumber);
    // The role file is read with a 256-byte limit; without it the role keeps FsfsFacts' default.
    if (auto role = ReadSmallFileAt(repository.Fd(), kRoleFile, 256)) {
        const std::string text = FirstLine(*role);
        if (text == "master") facts.role = Role::Master;
        else if (text == "slave") facts.role = Role::Slave;
        else return std::nullopt;  // a role this program does not know: not a repository it can serve
    }
    return facts;
}

fs::path RoleFile(const fs::path& folder) { return folder / kRoleFile; }

void WriteRole(const fs::path& folder, Role role) {
    const fs::path file = RoleFile(folder);
    auto fail = [&](const char* what, int error) {
        throw Failure(SVN_ERR_BASE, what, file.string() + ": " + std::strerror(error));
    };
    // Through the open conf folder, never a symbolic link in its place.
    const int repository = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // conf is opened relative to the repository's descriptor, so neither folder can be a symbolic
    // link.
    const int conf = repository < 0 ? -1 : ::openat(repository, "conf", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is saved before close can change it.
    const int openError = errno;
    if (repository >= 0) ::close(repository);
    if (conf < 0) fail("The replication role of the repository cannot be written.", openError);
    const std::string name = file.filename().string();
    if (role == Role::Standalone) {
        // Standalone is recorded by removing the file; a file that is already missing counts as
        // success.
        const int error = ::unlinkat(conf, name.c_str(), 0) == 0 ? 0 : errno;
        ::close(conf);
        if (error != 0 && error != ENOENT) fail("The replication role of the repository cannot be removed.", error);
        return;
    }
    const std::string text = role == Role::Master ? "master\n" : "slave\n";
    static std::atomic<unsigned> sequence{0};
    // The work file is hidden and unique per process and call, for example
    // ".replication-role.<pid>.<n>", and O_EXCL refuses any existing file of that name.
    const std::string work = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++sequence);
    const int fd = ::openat(conf, work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // fchmod sets 0644 whatever the umask. The text is synced before the rename, so readers see
    // either the old role or the whole new one.
    bool done = fd >= 0 && ::fchmod(fd, 0644) == 0 &&
                   ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    int error = errno;
    if (fd >= 0) ::close(fd);
    if (done && ::renameat(conf, work.c_str(), conf, name.c_str()) != 0) {
        done = false;
        error = errno;
    }
    // A work file left by any failed step is removed.
    if (!done && fd >= 0) ::unlinkat(conf, work.c_str(), 0);
    ::close(conf);
    if (!done) fail("The replication role of the repository cannot be written.", error);
}

void CreateRepository(const fs::path& folder) {
    Pool pool;
    // The FSFS back end is requested explicitly rather than left to libsvn's default.
    apr_hash_t* fsConfig = apr_hash_make(pool);
    svn_hash_sets(fsConfig, SVN_FS_CONFIG_FS_TYPE, SVN_FS_TYPE_FSFS);
    svn_repos_t* repos = nullptr;
    Check(svn_repos_create(&repos, folder.c_str(), nullptr, nullptr, nullptr, fsConfig, pool));
}

namespace {

svn_fs_root_t* YoungestRoot(const fs::path& repository, apr_pool_t* pool) {
    // Opens the repository in `pool` and returns the root of its newest revision, which lives as
    // long as that pool.
    svn_fs_t* fsys = svn_repos_fs(Open(repository, pool));
    svn_revnum_t youngest = 0;
    Check(svn_fs_youngest_rev(&youngest, fsys, pool));
    svn_fs_root_t* root = nullptr;
    Check(svn_fs_revision_root(&root, fsys, youngest, pool));
    return root;
}

NodeKind KindIn(svn_fs_root_t* root, const std::string& path, apr_pool_t* pool) {
    svn_node_kind_t kind = svn_node_none;
    Check(svn_fs_check_path(&kind, root, path.c_str(), pool));
    // Any kind other than folder or file, including none, maps to NodeKind::None.
    switch (kind) {
    case svn_node_dir: return NodeKind::Folder;
    case svn_node_file: return NodeKind::File;
    default: return NodeKind::None;
    }
}

std::string Parent(const std::string& path) {
    // "/a/b" gives "/a"; "/a" and a name without "/" give "/".
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool IsBelow(const std::string& path, const std::string& ancestor) {
    // Strictly below: "/a/b" is below "/a", while "/ab" and "/a" itself are not.
    return path.size() > ancestor.size() && path.starts_with(ancestor) && path[ancestor.size()] == '/';
}

} // namespace

NodeKind KindOf(const fs::path& repository, const std::string& path) {
    Pool pool;
    return KindIn(YoungestRoot(repository, pool), path, pool);
}

namespace {

std::vector<Entry> EntriesOf(svn_fs_root_t* root, const std::string& path, apr_pool_t* pool) {
    apr_hash_t* entries = nullptr;
    Check(svn_fs_dir_entries(&entries, root, path.c_str(), pool));
    std::vector<Entry> result;
    // Hash order is arbitrary, so the entries are sorted by name, byte by byte.
    for (apr_hash_index_t* item = apr_hash_first(pool, entries); item; item = apr_hash_next(item)) {
        const auto* dirent = static_cast<const svn_fs_dirent_t*>(apr_hash_this_val(item));
        // Every entry that is not a folder is listed as a file.
        result.push_back({dirent->name, dirent->kind == svn_node_dir ? NodeKind::Folder : NodeKind::File});
    }
    std::sort(result.begin(), result.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return result;
}

} // namespace

std::vector<Entry> ListFolder(const fs::path& repository, const std::string& path) {
    Pool pool;
    return EntriesOf(YoungestRoot(repository, pool), path, pool);
}

Listing List(const fs::path& repository, const std::string& path) {
    Pool pool;
    // The kind and the entries come from one revision root, so they describe the same revision.
    svn_fs_root_t* root = YoungestRoot(repository, pool);
    Listing listing;
    listing.kind = KindIn(root, path, pool);
    if (listing.kind == NodeKind::Folder) listing.entries = EntriesOf(root, path, pool);
    return listing;
}

std::uint64_t CommitFolderChanges(const fs::path& repository, const FolderChanges& changes, const std::string& author,
                                  const std::string& message) {
    // Removals run before additions, all in one transaction based on the youngest revision, with
    // the author and log message as its revision properties.
    Pool pool;
    svn_repos_t* repos = Open(repository, pool);
    svn_fs_t* fsys = svn_repos_fs(repos);
    svn_revnum_t youngest = 0;
    Check(svn_fs_youngest_rev(&youngest, fsys, pool));

    apr_hash_t* revprops = apr_hash_make(pool);
    svn_hash_sets(revprops, SVN_PROP_REVISION_AUTHOR, svn_string_create(author.c_str(), pool));
    svn_hash_sets(revprops, SVN_PROP_REVISION_LOG, svn_string_create(message.c_str(), pool));
    svn_fs_txn_t* txn = nullptr;
    Check(svn_repos_fs_begin_txn_for_commit2(&txn, repos, youngest, revprops, pool));
    try {
        svn_fs_root_t* root = nullptr;
        Check(svn_fs_txn_root(&root, txn, pool));
        // Each folder's scratch work goes in a pool of its own, so a call with thousands of them
        // needs no more memory than one with a few.
        Pool step{static_cast<apr_pool_t*>(pool)};
        std::vector<std::string> removed;
        for (const std::string& path : changes.remove) {
            step.Clear();
            // Deleting the root is refused with the not-found code.
            if (path == "/") {
                throw Failure(SVN_ERR_FS_NOT_FOUND, "The repository's root folder cannot be deleted.", path);
            }
            // A path below one already removed is skipped, so removing "/a" then "/a/b" succeeds;
            // the reverse order deletes both in turn.
            if (std::any_of(removed.begin(), removed.end(), [&](const auto& done) { return IsBelow(path, done); })) {
                continue;
            }
            // A missing path fails the whole commit.
            if (KindIn(root, path, step) == NodeKind::None) {
                throw Failure(SVN_ERR_FS_NOT_FOUND, "The path '" + path + "' does not exist.", path);
            }
            Check(svn_fs_delete(root, path.c_str(), step));
            removed.push_back(path);
        }
        for (const std::string& path : changes.add) {
            step.Clear();
            // Since removals came first, a path removed and added again in one call is recreated
            // as an empty folder.
            if (KindIn(root, path, step) != NodeKind::None) {
                throw Failure(SVN_ERR_FS_ALREADY_EXISTS, "The path '" + path + "' already exists.", path);
            }
            std::vector<std::string> missing{path};
            // Walks up to the first existing folder. Adding "/x/y/z" where only "/x" exists
            // collects "/x/y/z" and "/x/y", then creates them from the top.
            for (std::string parent = Parent(path); parent != "/"; parent = Parent(parent)) {
                const NodeKind kind = KindIn(root, parent, step);
                if (kind == NodeKind::Folder) break;
                // A file among the ancestors fails the whole commit.
                if (kind == NodeKind::File) {
                    throw Failure(SVN_ERR_FS_NOT_DIRECTORY, "The path '" + parent + "' is a file, not a folder.", path);
                }
                missing.push_back(parent);
            }
            for (auto it = missing.rbegin(); it != missing.rend(); ++it)
                Check(svn_fs_make_dir(root, it->c_str(), step));
        }
        const char* conflict = nullptr;
        svn_revnum_t revision = SVN_INVALID_REVNUM;
        svn_error_t* error = svn_repos_fs_commit_txn(&conflict, repos, &revision, txn, pool);
        // A failing post-commit hook is reported with the revision committed: the change stands.
        if (error && SVN_IS_VALID_REVNUM(revision)) {
            svn_error_clear(error);
            error = nullptr;
        }
        if (error) Raise(error);
        return static_cast<std::uint64_t>(revision);
    } catch (const Failure&) {
        svn_error_clear(svn_fs_abort_txn(txn, pool));
        throw;
    }
}

namespace {

svn_error_t* CancelCheck(void* baton) {
    const auto* progress = static_cast<const Progress*>(baton);
    // The callback gets -1 here; an answer of false cancels, and an empty callback never cancels.
    if (*progress && !(*progress)(-1))
        return svn_error_create(SVN_ERR_CANCELLED, nullptr, "The operation was cancelled.");
    return SVN_NO_ERROR;
}

// Revision notifications; cancellation itself is left to CancelCheck, which libsvn polls often.
void Notify(void* baton, const svn_repos_notify_t* notify, apr_pool_t*) {
    const auto* progress = static_cast<const Progress*>(baton);
    if (!*progress) return;
    // Hot copies report the last revision of each copied range; loads report each newly committed
    // revision.
    if (notify->action == svn_repos_notify_hotcopy_rev_range) (*progress)(notify->end_revision);
    else if (notify->action == svn_repos_notify_load_txn_committed) (*progress)(notify->new_revision);
}

} // namespace

void HotCopy(const fs::path& source, const fs::path& target, const Progress& progress) {
    Pool pool;
    // libsvn takes batons as void*; the callback is only read through it.
    void* baton = const_cast<Progress*>(&progress);
    // A full copy: the source's logs are not cleaned and the copy is not incremental.
    Check(svn_repos_hotcopy3(source.c_str(), target.c_str(), false, false, Notify, baton, CancelCheck, baton, pool));
}

void LoadDump(const fs::path& dump, const fs::path& target, const Progress& progress) {
    // The target is created as a new FSFS repository before the dump is loaded into it.
    CreateRepository(target);
    Pool pool;
    svn_stream_t* stream = nullptr;
    Check(svn_stream_open_readonly(&stream, dump.c_str(), pool, pool));
    void* baton = const_cast<Progress*>(&progress);
    // Loads every revision in the dump, taking the UUID from the dump, running no commit hooks,
    // validating properties and keeping the dumped dates.
    Check(svn_repos_load_fs6(Open(target, pool), stream, SVN_INVALID_REVNUM, SVN_INVALID_REVNUM,
                             svn_repos_load_uuid_force, nullptr, false, false, true, false, false, Notify, baton,
                             CancelCheck, baton, pool));
}

void Upgrade(const fs::path& repository) {
    Pool pool;
    // Upgrades the repository in place, without notifications.
    Check(svn_repos_upgrade2(repository.c_str(), false, nullptr, nullptr, pool));
}

} // namespace provider::svn
