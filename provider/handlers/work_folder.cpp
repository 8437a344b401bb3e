/*
 * Creates private work folders named ".<purpose>-<16 hex digits>" under a shared root, each
 * holding a repository subfolder and small note and companion files. A live folder is held under
 * an exclusive flock for its owner's lifetime. It is made under a ".<purpose>~<suffix>" name while
 * the root is share-locked, so RecoverAbandoned, which locks the root exclusively, can tell
 * half-made folders from finished ones. Access goes through the root and folder descriptors with
 * *at calls, and the destructor removes the tree. RecoverAbandoned adopts folders whose lock it
 * can take, lets a callback salvage finished ones, and removes them along with their companion.
 */
#include "provider/handlers/work_folder.h"

#include "platform/base/hresult.h"
#include "platform/base/win32_error.h"
#include "provider/core/provider_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace provider {

namespace fs = std::filesystem;

namespace {

constexpr char kRepository[] = "repository";
constexpr char kNote[] = "note";
constexpr char kCompanion[] = "companion";
// This is the length of RandomSuffix's output, and RecoverAbandoned accepts only names with
// exactly this many lowercase hex digits after the mark.
constexpr std::size_t kSuffixLength = 16;

std::string RandomSuffix() {
    // Each thread has its own engine, seeded once, so no lock is needed; %016llx pads to 16
    // digits, so 0xab gives "00000000000000ab".
    thread_local std::mt19937_64 engine{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

[[noreturn]] void Fail(const fs::path& path, int error) {
    throw ProviderError(HResultFromWin32(platform::Win32ErrorFromErrno(error)),
                        "The work folder '" + path.string() + "' cannot be made.", DescribeErrno(error));
}

} // namespace

WorkFolder::WorkFolder(const fs::path& root, const std::string& purpose)
    : root_(OpenFolderAt(AT_FDCWD, root.c_str())) {
    if (!root_.IsOpen()) Fail(root, errno);
    const std::string suffix = RandomSuffix();
    name_ = "." + purpose + "-" + suffix;
    path_ = root / name_;
    // Made and locked under a name of its own while the root is held shared: RecoverAbandoned
    // holds it exclusively to take such folders, so it never takes one before it is locked.
    const std::string making = "." + purpose + "~" + suffix;
    ::flock(root_.Get(), LOCK_SH);
    // error carries errno forward so that the root lock is always dropped before anything is
    // thrown.
    int error = ::mkdirat(root_.Get(), making.c_str(), 0700) == 0 ? 0 : errno;
    if (error == 0) {
        folder_ = OpenFolderAt(root_.Get(), making.c_str());
        // The exclusive lock is taken before the rename, so the folder never shows under its final
        // name unlocked; RENAME_NOREPLACE fails rather than replace an existing folder.
        if (!folder_.IsOpen() || ::flock(folder_.Get(), LOCK_EX) != 0 ||
            ::renameat2(root_.Get(), making.c_str(), root_.Get(), name_.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            // Closing the descriptor drops its lock before the half-made folder is removed.
            folder_ = UniqueFd();
            ::unlinkat(root_.Get(), making.c_str(), AT_REMOVEDIR);
        }
    }
    ::flock(root_.Get(), LOCK_UN);
    if (error != 0) Fail(path_, error);
    // The root may hand its group down (set-group-id); the work folder is the provider's alone.
    ::fchmod(folder_.Get(), 0700);
}

// Takes descriptors already opened and locked by RecoverAbandoned; no folder is made.
WorkFolder::WorkFolder(Adopted, UniqueFd root, const fs::path& rootPath, const std::string& name, UniqueFd folder)
    : path_(rootPath / name), root_(std::move(root)), folder_(std::move(folder)), name_(name) {}

// The folder descriptor is closed first, which releases its lock, and then the whole tree is
// removed by name relative to the root.
WorkFolder::~WorkFolder() {
    folder_ = UniqueFd();
    RemoveTreeAt(root_.Get(), name_.c_str());
}

fs::path WorkFolder::Repository() const { return path_ / kRepository; }

// Returns 0 or errno; RENAME_NOREPLACE turns an existing name in the root into an error (EEXIST)
// instead of overwriting it.
int WorkFolder::MoveOut(const std::string& name) {
    return ::renameat2(folder_.Get(), kRepository, root_.Get(), name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Returns ENOTDIR for anything that is not a directory, and fails rather than replace an existing
// repository.
int WorkFolder::MoveIn(const std::string& name) {
    const UniqueFd node = OpenNodeAt(root_.Get(), name.c_str());
    struct stat info {};
    if (!node.IsOpen()) return errno;
    if (::fstat(node.Get(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    return ::renameat2(root_.Get(), name.c_str(), folder_.Get(), kRepository, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int WorkFolder::RemoveRepository() { return RemoveTreeAt(folder_.Get(), kRepository); }

// AT_SYMLINK_NOFOLLOW makes a symlink named repository count as present.
bool WorkFolder::HasRepository() const {
    struct stat info {};
    return ::fstatat(folder_.Get(), kRepository, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// Device and inode joined as "dev:ino", such as "2049:131075", identify an entry across renames;
// the result is empty when stat fails.
std::string Identity(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

} // namespace

std::string WorkFolder::RepositoryIdentity() const { return Identity(folder_.Get(), kRepository); }

std::string WorkFolder::IdentityOf(const std::string& name) const { return Identity(root_.Get(), name.c_str()); }

// For ".build-0123456789abcdef" the last dash is at 6, and substr(1, 5) gives "build"; a purpose
// that contains dashes stays whole.
std::string WorkFolder::Purpose() const {
    const auto dash = name_.rfind('-');
    return dash == std::string::npos ? std::string() : name_.substr(1, dash - 1);
}

void WorkFolder::WriteNote(const std::string& text) { WriteFile(kNote, text); }

std::string WorkFolder::Note() const { return ReadFile(kNote); }

void WorkFolder::WriteCompanion(const std::string& name) { WriteFile(kCompanion, name); }

// Text goes to "<name>.new", is synced and is then renamed over name, so a reader sees either the
// old text or the complete new text; a write of zero bytes counts as failure.
void WorkFolder::WriteFile(const char* name, const std::string& text) {
    const std::string temporary = std::string(name) + ".new";
    const UniqueFd file(::openat(folder_.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = file.IsOpen();
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t count = ::write(file.Get(), text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        ok = count > 0;
        if (ok) done += static_cast<std::size_t>(count);
    }
    ok = ok && ::fsync(file.Get()) == 0 && ::renameat(folder_.Get(), temporary.c_str(), folder_.Get(), name) == 0;
    if (!ok) {
        const int error = errno;
        throw ProviderError(HResultFromWin32(platform::Win32ErrorFromErrno(error)),
                            "The work folder '" + path_.string() + "' cannot be written.", DescribeErrno(error));
    }
}

std::string WorkFolder::ReadFile(const char* name) const {
    const UniqueFd file(::openat(folder_.Get(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::string text;
    char buffer[4096];
    // A missing file gives empty text, and a read error stops with what was read so far.
    for (ssize_t count; file.IsOpen() && (count = ::read(file.Get(), buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

void WorkFolder::RecoverAbandoned(const fs::path& rootPath, const std::function<void(WorkFolder&)>& recover) {
    UniqueFd root = OpenFolderAt(AT_FDCWD, rootPath.c_str());
    if (!root.IsOpen()) return;
    // Final names: ".<purpose>-<suffix>"; while being made: ".<purpose>~<suffix>".
    std::vector<std::pair<std::string, bool>> names;
    ForEachEntry(root.Get(), [&](const char* name) {
        const std::string text = name;
        // In ".build-0123456789abcdef" the mark is at 6 and the 16 characters after it are hex, so
        // the name is kept with making false; mark > 1 requires a non-empty purpose.
        const auto mark = text.find_last_of("-~");
        if (text.size() > 1 && text[0] == '.' && mark != std::string::npos && mark > 1 &&
            text.size() - mark - 1 == kSuffixLength &&
            text.find_first_not_of("0123456789abcdef", mark + 1) == std::string::npos) {
            names.emplace_back(text, text[mark] == '~');
        }
    });
    // Folders being made are looked at only while no provider is making one.
    const UniqueFd gate = OpenFolderAt(AT_FDCWD, rootPath.c_str());
    // If the gate cannot be locked, half-made folders are skipped rather than taken while a
    // constructor may still be working on them.
    bool gated = gate.IsOpen() && ::flock(gate.Get(), LOCK_EX) == 0;
    // Half-made names are moved to the front so they are all handled under the gate, which is
    // dropped at the first finished name so other providers can make folders during the callbacks.
    std::stable_partition(names.begin(), names.end(), [](const auto& entry) { return entry.second; });
    for (const auto& [name, making] : names) {
        if (!making && gated) {
            ::flock(gate.Get(), LOCK_UN);
            gated = false;
        }
        if (making && !gated) continue;
        UniqueFd folder = OpenFolderAt(root.Get(), name.c_str());
        struct stat info {};
        // Only folders owned by this process's effective user are taken.
        if (!folder.IsOpen() || ::fstat(folder.Get(), &info) != 0 || info.st_uid != ::geteuid()) continue;
        if (::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // its provider is at work
        // The adopted WorkFolder closes the root descriptor it owns, so it gets a copy while the
        // loop keeps using root.
        UniqueFd rootCopy(::dup(root.Get()));
        if (!rootCopy.IsOpen()) return;
        WorkFolder abandoned(Adopted{}, std::move(rootCopy), rootPath, name, std::move(folder));
        // continue ends the scope of abandoned, so its destructor removes the half-made folder.
        if (making) continue;  // it never held anything: removed
        try {
            recover(abandoned);
        } catch (const std::exception&) {
            // Removed anyway: what is inside can no longer be put right.
        }
        // The companion is removed only when it names a single dot-named entry directly in the
        // root: no slash, and neither "." nor "..". After that, the destructor of abandoned
        // removes the folder.
        const std::string companion = abandoned.ReadFile(kCompanion);
        if (companion.size() > 1 && companion[0] == '.' && companion != ".." && companion.find('/') == std::string::npos) {
            RemoveTreeAt(abandoned.Root(), companion.c_str());
        }
    }
}

} // namespace provider
