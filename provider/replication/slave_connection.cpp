/*
 * Reads and writes a slave's role file in its repository's conf folder. Reading opens conf and the
 * file without following symbolic links, takes at most 64 KiB of a regular file, splits it with
 * Lines and lets ParseConnection build a SlaveConnection from the "slave" line and key=value
 * lines. Writing checks and renders the values with Format, writes them to a uniquely named work
 * file in conf, syncs it and renames it over the role file, so readers see either the old text or
 * the new one. ListSlaves scans a folder and keeps the entries whose role file parses.
 */
#include "provider/replication/slave_connection.h"

#include "platform/base/hresult.h"
#include "provider/core/folder_handle.h"
#include "provider/core/provider_error.h"
#include "provider/svn/names.h"
#include "provider/svn/repository.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace provider::replication {

namespace fs = std::filesystem;

namespace {

// Compared after Lines strips a trailing '\r', so "slave\r\n" also counts as a first line.
constexpr char kSlaveLine[] = "slave";
// The read buffer is one byte larger, so a longer file is detected instead of cut short.
constexpr std::size_t kMaxRoleFile = 64 * 1024;

constexpr char kMasterServer[] = "master-server";
constexpr char kMasterRepository[] = "master-repository";
constexpr char kMasterUuid[] = "master-uuid";
constexpr char kAuth[] = "auth";
constexpr char kMutual[] = "mutual";
constexpr char kMasterWriteUrl[] = "master-write-url";

// The repository's conf folder, reached without following a symbolic link at either step.
UniqueFd OpenConfFolder(const fs::path& repositoryFolder) {
    const UniqueFd repository = OpenFolderAt(AT_FDCWD, repositoryFolder.c_str());
    if (!repository.IsOpen()) return UniqueFd();
    return OpenFolderAt(repository.Get(), "conf");
}

std::optional<std::string> ReadRoleFile(const fs::path& repositoryFolder) {
    const UniqueFd conf = OpenConfFolder(repositoryFolder);
    if (!conf.IsOpen()) return std::nullopt;
    const std::string name = svn::RoleFile(repositoryFolder).filename().string();
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG check then rejects;
    // O_NOFOLLOW refuses a symbolic link.
    const UniqueFd file(::openat(conf.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string text(kMaxRoleFile + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t count = ::read(file.Get(), text.data() + size, text.size() - size);
        // A read interrupted by a signal is retried.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        size += static_cast<std::size_t>(count);
    }
    // A file of exactly 65,536 bytes is accepted; one more byte fills the spare slot and is
    // rejected.
    if (size > kMaxRoleFile) return std::nullopt;
    text.resize(size);
    return text;
}

// Splits on '\n' and drops one trailing '\r' per line: "slave\r\nmaster-uuid=x\n" gives "slave"
// and "master-uuid=x", with no empty line after the final newline, while "a\n\nb" keeps its empty
// middle line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<SlaveConnection> ParseConnection(std::string_view text) {
    const auto lines = Lines(text);
    if (lines.empty() || lines.front() != kSlaveLine) return std::nullopt;
    std::map<std::string, std::string, std::less<>> values;
    // Blank lines are skipped; a line without '=' or beginning with '=' makes the file malformed.
    // A value may contain '=' since only the first one splits, and for a repeated key emplace
    // keeps the first occurrence.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const auto equals = lines[i].find('=');
        if (equals == std::string_view::npos || equals == 0) return std::nullopt;
        values.emplace(std::string(lines[i].substr(0, equals)), std::string(lines[i].substr(equals + 1)));
    }
    // std::less<> lets the map be searched with the key constants directly.
    const auto value = [&](const char* key) -> std::optional<std::string> {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
    SlaveConnection connection;
    const auto server = value(kMasterServer);
    const auto repository = value(kMasterRepository);
    const auto uuid = value(kMasterUuid);
    // The three master values must be present and non-empty.
    if (!server || server->empty() || !repository || repository->empty() || !uuid || uuid->empty()) return std::nullopt;
    connection.masterServer = *server;
    connection.masterRepository = *repository;
    connection.masterUuid = *uuid;
    connection.masterWriteUrl = value(kMasterWriteUrl).value_or("");
    // A missing auth means certificate and a missing mutual means "0"; any other spelling makes
    // the file malformed.
    const std::string auth = value(kAuth).value_or("certificate");
    if (auth != "certificate" && auth != "windows") return std::nullopt;
    connection.auth = auth == "windows" ? AuthKind::Windows : AuthKind::Certificate;
    const std::string mutual = value(kMutual).value_or("0");
    if (mutual != "0" && mutual != "1") return std::nullopt;
    connection.mutual = mutual == "1";
    return connection;
}

// A value the role file can hold on one line and give back unchanged.
void CheckValue(const char* key, const std::string& text, bool required) {
    // Bytes below 0x20 and DEL are refused, covering '\n' and '\r', which would split the value or
    // be stripped when read back.
    const bool control =
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (control || (required && text.empty())) {
        throw ProviderError(WBEM_E_INVALID_PARAMETER, std::string("The slave connection's ") + key +
                                                          (control ? " holds control characters." : " is empty."));
    }
}

// Keys are written in a fixed order; an empty write URL becomes "master-write-url=", which
// ParseConnection reads back as an empty string.
std::string Format(const SlaveConnection& connection) {
    CheckValue(kMasterServer, connection.masterServer, true);
    CheckValue(kMasterRepository, connection.masterRepository, true);
    CheckValue(kMasterUuid, connection.masterUuid, true);
    CheckValue(kMasterWriteUrl, connection.masterWriteUrl, false);
    std::string text = std::string(kSlaveLine) + "\n";
    const auto line = [&](const char* key, const std::string& value) { text += std::string(key) + "=" + value + "\n"; };
    line(kMasterServer, connection.masterServer);
    line(kMasterRepository, connection.masterRepository);
    line(kMasterUuid, connection.masterUuid);
    line(kAuth, connection.auth == AuthKind::Certificate ? "certificate" : "windows");
    line(kMutual, connection.mutual ? "1" : "0");
    line(kMasterWriteUrl, connection.masterWriteUrl);
    return text;
}

// The errno description is joined with the role file's path as the error's details.
ProviderError WriteFailure(const fs::path& file, int error) {
    return ProviderError(WBEM_E_FAILED, "The replication connection of the repository cannot be written.",
                         file.string() + ": " + DescribeErrno(error));
}

} // namespace

std::optional<SlaveConnection> ReadSlaveConnection(const fs::path& repositoryFolder) {
    const auto text = ReadRoleFile(repositoryFolder);
    if (!text) return std::nullopt;
    return ParseConnection(*text);
}

void WriteSlaveConnection(const fs::path& repositoryFolder, const SlaveConnection& connection) {
    const std::string text = Format(connection);
    const fs::path file = svn::RoleFile(repositoryFolder);
    const UniqueFd conf = OpenConfFolder(repositoryFolder);
    // errno comes from the failed open of the conf folder.
    if (!conf.IsOpen()) throw WriteFailure(file, errno);
    const std::string name = file.filename().string();
    // The process id plus a per-process counter keep work names apart across processes and
    // threads, for example ".<role file>.1234.7"; O_EXCL fails rather than reuse a leftover file.
    static std::atomic<unsigned> sequence{0};
    const std::string work = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++sequence);
    UniqueFd out(::openat(conf.Get(), work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.IsOpen()) throw WriteFailure(file, errno);
    // fchmod sets 0644 exactly, since the umask can narrow the mode given to openat.
    bool done = ::fchmod(out.Get(), 0644) == 0;
    // Short writes are continued; a write of 0 bytes counts as failure so the loop cannot spin.
    for (std::size_t written = 0; done && written < text.size();) {
        const ssize_t count = ::write(out.Get(), text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        done = count > 0;
        if (done) written += static_cast<std::size_t>(count);
    }
    // The data is synced before the rename, so the file that replaces the role file is complete on
    // disk.
    done = done && ::fsync(out.Get()) == 0;
    // errno is kept before the descriptor is closed, since closing may change it.
    int error = errno;
    out = UniqueFd();
    // The rename stays inside conf and replaces the role file in one step.
    if (done && ::renameat(conf.Get(), work.c_str(), conf.Get(), name.c_str()) != 0) {
        done = false;
        error = errno;
    }
    // On any failure the work file is removed and the first error is reported.
    if (!done) {
        ::unlinkat(conf.Get(), work.c_str(), 0);
        throw WriteFailure(file, error);
    }
}

std::vector<SlaveRepository> ListSlaves(const fs::path& repositoriesFolder) {
    std::vector<SlaveRepository> slaves;
    std::error_code error;
    // An iteration error ends the scan quietly, returning the slaves found so far.
    for (fs::directory_iterator it(repositoriesFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Entries whose name CheckRepositoryName rejects (a non-empty message) are skipped.
        if (!svn::CheckRepositoryName(name).empty()) continue;
        std::error_code statusError;
        // symlink_status keeps symbolic links to folders out; a status error also reads as not a
        // folder.
        if (!fs::is_directory(fs::symlink_status(it->path(), statusError))) continue;
        if (auto connection = ReadSlaveConnection(it->path())) {
            slaves.push_back(SlaveRepository{name, it->path(), std::move(*connection)});
        }
    }
    // Directory order is unspecified, so the result is sorted by name.
    std::sort(slaves.begin(), slaves.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return slaves;
}

} // namespace provider::replication
