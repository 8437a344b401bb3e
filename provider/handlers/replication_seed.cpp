// ExportReplicationSeed of Tessaro_Repository: a HALYX master copied to a folder of the server's
// drives as a ready slave of it (the master's UUID, svnsync's revision 0 properties, the role file
// naming this server), to be carried to another server and imported there; its replication then
// starts at the seed's youngest revision instead of revision 1.
//
// The copy is made in a work folder of the repositories root (a served repository is copied by
// the account that serves it, served_copy.h) and put at the destination in one rename, or, on
// another file system, copied into a work folder beside the destination and renamed from there:
// a cancelled or failed export leaves nothing at the destination.

#include "platform/fs/drive_path.h"
#include "platform/base/hresult.h"
#include "platform/base/win32_error.h"
#include "provider/core/access.h"
#include "provider/core/folder_handle.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/console_paths.h"
#include "provider/handlers/handlers.h"
#include "provider/handlers/served_copy.h"
#include "provider/handlers/work_folder.h"
#include "provider/replication/master_address.h"
#include "provider/replication/replication_access.h"
#include "provider/replication/slave_repository.h"
#include "provider/svn/repository.h"
#include "provider/web/web_settings.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace provider {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMasterType = 1;
constexpr char kParameter[] = "DestinationPath";

ProviderError BadDestination(const std::string& why) {
    return ProviderError(WBEM_E_INVALID_PARAMETER, why, std::string("Parameter '") + kParameter + "'.");
}

ProviderError FileSystemError(const std::string& description, int error) {
    return ProviderError(HResultFromWin32(platform::Win32ErrorFromErrno(error)), description, DescribeErrno(error));
}

// The master the method was called on, after the caller was checked.
std::string CheckedMaster(const MethodCall& call) {
    if (!call.Context().Access().Allows(call.GetCaller().uid)) {
        throw ProviderError(WBEM_E_ACCESS_DENIED, "Only server administrators may export replication seeds.");
    }
    const Object& instance = *call.Instance();
    const std::string name = instance.Get("Name").GetString();
    if (instance.IsNull("Type")) {
        throw ProviderError(WBEM_E_FAILED, "The folder '" + name + "' is not a readable repository.");
    }
    if (instance.Get("Type").GetUInt32() != kMasterType) {
        throw ProviderError(WBEM_E_INVALID_OPERATION, "The repository '" + name + "' is not a HALYX master "
                                                      "repository; only a master has replication seeds.");
    }
    return name;
}

bool IsInside(const fs::path& path, const fs::path& folder) {
    auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// The destination's local path: a drive path of the server without "." or ".." components,
// whose parent folder exists, that names nothing yet and lies outside the repositories root
// (other accounts write there; a seed placed there would also be served as a repository).
fs::path CheckedDestination(const std::string& text, const fs::path& repositoriesRoot) {
    if (platform::IsNetworkPath(text)) {
        throw BadDestination("A replication seed can be exported only to a folder of the server's drives.");
    }
    const auto local = LocalPathOfDrivePath(text);
    if (!local) {
        throw BadDestination("'" + text + "' is not an absolute path of a folder on one of the server's drives.");
    }
    const fs::path destination = local->lexically_normal();
    std::error_code error;
    const fs::path parent = fs::canonical(destination.parent_path(), error);
    if (error || !fs::is_directory(parent, error)) {
        throw ProviderError::NotFound("The folder that is to hold '" + text + "' does not exist.");
    }
    const fs::path root = fs::weakly_canonical(repositoriesRoot, error);
    if (!error && IsInside(parent, root)) {
        throw BadDestination("A replication seed cannot be exported into the repositories root.");
    }
    struct stat info {};
    if (::lstat((parent / destination.filename()).c_str(), &info) == 0) {
        throw ProviderError(WBEM_E_ALREADY_EXISTS, "'" + text + "' already exists.");
    }
    return parent / destination.filename();
}

// How slaves reach this server's replication listener.
std::string ThisMasterServer() {
    std::string server = ReadWebSettings().serverName;
    if (const std::uint16_t port = replication::ListenerPort(); port != replication::kDefaultReplicationPort) {
        server += ":" + std::to_string(port);
    }
    return server;
}

svn::Progress CopyProgress(MethodCall& call, std::uint64_t youngest) {
    return [&call, youngest](std::int64_t revision) {
        if (revision >= 0) {
            call.ReportProgress("Copied revision " + std::to_string(revision) + " of " + std::to_string(youngest) + ".",
                                static_cast<int>(std::min<std::uint64_t>(
                                    100, (static_cast<std::uint64_t>(revision) + 1) * 100 / (youngest + 1))));
        }
        return !call.IsCancelled();
    };
}

// Moves the finished seed to `destination` without replacing anything there.
void PlaceSeed(const fs::path& seed, const fs::path& destination, const std::string& shown) {
    const int error =
        ::renameat2(AT_FDCWD, seed.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error == 0) return;
    if (error == EEXIST || error == ENOTEMPTY) throw ProviderError(WBEM_E_ALREADY_EXISTS, "'" + shown + "' already exists.");
    if (error != EXDEV) throw FileSystemError("The replication seed cannot be written to '" + shown + "'.", error);
    // Another file system: copied beside the destination first. The seed is the provider's own
    // (made so by the hot copy), so following it holds no surprise; links are copied as links.
    WorkFolder beside(destination.parent_path(), "seed");
    std::error_code copyError;
    fs::copy(seed, beside.Repository(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
    if (copyError) {
        throw FileSystemError("The replication seed cannot be written to '" + shown + "'.", copyError.value());
    }
    if (const int moveError = beside.MoveOut(destination.filename().string()); moveError != 0) {
        if (moveError == EEXIST || moveError == ENOTEMPTY) {
            throw ProviderError(WBEM_E_ALREADY_EXISTS, "'" + shown + "' already exists.");
        }
        throw FileSystemError("The replication seed cannot be written to '" + shown + "'.", moveError);
    }
}

void ExportReplicationSeed(MethodCall& call) {
    const std::string name = CheckedMaster(call);
    const std::string shown = call.String(kParameter);
    const fs::path root = LocalRepositoriesRoot(ReadWebSettings(), call.Context().Layout().repositories);
    const fs::path destination = CheckedDestination(shown, root);
    const Object& instance = *call.Instance();
    if (instance.IsNull("URL")) {
        throw ProviderError(WBEM_E_FAILED, "The repository '" + name + "' has no URL; the web server's settings "
                                           "do not say how clients reach it.");
    }
    replication::SlaveConnection connection;
    connection.masterServer = ThisMasterServer();
    connection.masterRepository = name;
    connection.masterWriteUrl = instance.Get("URL").GetString();
    connection.auth = replication::AuthKind::Certificate;
    connection.mutual = false;
    const auto address = replication::ParseMasterServer(connection.masterServer);
    if (!address) {
        throw ProviderError(WBEM_E_FAILED, "The server name '" + connection.masterServer +
                                               "' cannot be used by slaves to reach this server.");
    }

    WorkFolder work(root, "seed");
    try {
        call.ReportProgress("Copying the repository.", 0);
        const std::uint64_t known = instance.IsNull("TotalRevisions") ? 0 : instance.Get("TotalRevisions").GetUInt32();
        HotCopyServed(root / name, work, CopyProgress(call, known));
        call.ThrowIfCancelled();
        const auto facts = svn::ReadFsfsFacts(work.Repository());
        if (!facts) throw ProviderError(WBEM_E_FAILED, "The copy of the repository '" + name + "' cannot be read.");
        connection.masterUuid = facts->uuid;
        call.ReportProgress("Making the copy a slave.", 100);
        replication::MakeSlave(work.Repository(), connection, address->SyncUrl(name), facts->youngest);
    } catch (const svn::Failure& failure) {
        if (failure.Code() == svn::CancelledCode()) throw ProviderError::Cancelled();
        throw ProviderError(WBEM_E_FAILED, "The repository '" + name + "' cannot be copied: " + failure.what(),
                            failure.Details());
    }
    call.ThrowIfCancelled();
    PlaceSeed(work.Repository(), destination, shown);
}

} // namespace

void RegisterReplicationSeed(Registrar& registrar) {
    registrar.Tessaro().Class("Tessaro_Repository").Method("ExportReplicationSeed", ExportReplicationSeed);
}

} // namespace provider
