// Tessaro_Repository and Tessaro_RepositoryEntry: the repositories below the repositories root,
// their folders in the youngest revision, and their hook scripts.
//
// Repository folders are built and taken apart in a work folder of the provider's own whose name
// starts with "." (work_folder.h) and renamed into (or out of) place, so callers never see half
// a repository and no other account can reach one while the provider works on it; names
// starting with "." are therefore refused and not listed.
//
// The web server's account may write below a repository's db folder and, in repositories made by
// older versions, its hooks folder: every file operation here goes through open folders without
// following symbolic links, and commits run as that account (repository_worker.h).
//
// A repository's Type is its replication role, recorded in the repository itself (see
// svn::RoleFile): masters are made here (CreateHalyxMaster, ImportHalyxMaster, ConvertToHalyx),
// slaves by CreateHalyxSlave (replication_slaves.cpp) or by importing a slave's seed, which stays
// a slave. A slave's hooks are the replication's own: the hook methods refuse to change them.
// Whatever changes what replication serves (a master or slave made, imported, renamed, deleted
// or converted) is passed on to the web server and the replication service. Access rules,
// delegation and replication settings live in the provider's database under the repository's
// name and follow renames and deletions.

#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/registry/registry.h"
#include "provider/auth/account_store.h"
#include "provider/auth/delegation_store.h"
#include "provider/auth/replication_store.h"
#include "provider/core/folder_handle.h"
#include "provider/core/install.h"
#include "provider/core/log.h"
#include "provider/core/repository_worker.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"
#include "provider/handlers/repository_settings.h"
#include "provider/handlers/served_copy.h"
#include "provider/handlers/work_folder.h"
#include "provider/replication/master_address.h"
#include "provider/replication/replication_access.h"
#include "provider/replication/shared_rules.h"
#include "provider/replication/slave_connection.h"
#include "provider/replication/slave_repository.h"
#include "provider/services/service_control.h"
#include "provider/svn/names.h"
#include "provider/svn/repository.h"
#include "provider/web/web_access.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace provider {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFolders = 10000;
constexpr std::size_t kMaxHookSize = 1024 * 1024;

constexpr std::array<const char*, 9> kHookNames = {
    "post-commit", "post-lock", "post-revprop-change", "post-unlock", "pre-commit",
    "pre-lock",    "pre-revprop-change", "pre-unlock", "start-commit",
};

ProviderError FileSystemError(const std::string& description, int error) {
    return ProviderError(HResultFromWin32(platform::Win32ErrorFromErrno(error)), description,
                         std::error_code(error, std::generic_category()).message());
}

std::optional<std::string> RepositoryUrl(const RepositoryServerSettings& settings, const std::string& name) {
    if (!settings.urlBase) return std::nullopt;
    return *settings.urlBase + "/" + replication::EncodeUrlPath(name);
}

bool IsFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// A repository is a folder in the repositories root, never a symbolic link to one.
bool IsRepositoryFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::string CallerName(const Request& request) {
    const uid_t uid = request.GetCaller().uid;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
    return std::to_string(uid);
}

// Renames without replacing anything that exists at `to`.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

std::string CheckedPath(const std::string& parameter, const std::string& path) {
    if (const std::string why = svn::CheckRepositoryPath(path); !why.empty()) throw InvalidValue(parameter, why);
    return svn::CanonicalRepositoryPath(path);
}

// The account that serves the repositories when the provider runs as root: commits (which run
// hook scripts) and copies of served repositories (which follow what they find) are made as it.
std::optional<AccountIdentity> ServingIdentity() {
    const auto account = WorkerAccount();
    if (!account) return std::nullopt;
    return AccountIdentity{account->uid, account->gid};
}

// The permissions of repositories live in the account store; they follow renames and deletions.
auth::AccountStore Permissions(const ProviderContext& context) {
    return auth::AccountStore(context.Db(), auth::ConfFolder(context.Layout().root));
}
auth::AccountStore Permissions(const Request& request) { return Permissions(request.Context()); }

// Renames and deletions keep a work folder (WorkFolder) for as long as they run, whose note says
// what they do; the transaction that changes the database records that it is done under this
// name. A provider that finds the folder abandoned knows from it whether the database still has
// to follow the folders, or the folders the database.
std::string ChangeDoneKey(const WorkFolder& work) { return "repository-change-done:" + work.Name(); }

// Forgets the record once the work folder is gone (declared before the work folder, so that
// it ends after it).
struct ChangeDoneRecord {
    Database& db;
    std::string key;
    ~ChangeDoneRecord() {
        try {
            db.Execute("DELETE FROM provider_info WHERE name = ?", {key});
        } catch (const ProviderError&) {
            // Left for the next start to clear.
        }
    }
};

void RenameSettings(const ProviderContext& context, const std::string& from, const std::string& to,
                    const std::string& doneKey) {
    auto accounts = Permissions(context);
    accounts.Update([&] {
        accounts.RenameRepository(from, to);
        auth::DelegationStore(context.Db()).RenameRepository(from, to);
        auth::ReplicationStore(context.Db()).RenameRepository(from, to);
        if (!doneKey.empty()) context.Db().SetInfo(doneKey, "1");
    });
}

void DeleteSettings(const ProviderContext& context, const std::string& name, const std::string& doneKey) {
    auto accounts = Permissions(context);
    accounts.Update([&] {
        accounts.DeleteRepository(name);
        auth::DelegationStore(context.Db()).DeleteRepository(name);
        auth::ReplicationStore(context.Db()).DeleteRepository(name);
        context.Db().SetInfo(doneKey, "1");
    });
}

// `activeSet`: the authorization set last chosen for the repository, else the default one.
constexpr std::uint32_t kHalyxFormatOffset = 100;

// The master a slave follows, as far as its connection can be read.
void PutMaster(const Request& request, Object& repository, const fs::path& folder) {
    const auto connection = replication::ReadSlaveConnection(folder);
    if (!connection) return;
    repository.Put("MasterServer", Value::String(connection->masterServer));
    repository.Put("MasterRepository", Value::String(connection->masterRepository));
    if (connection->auth == replication::AuthKind::Windows) {
        repository.Put("HalyxAuthOptions", Value::EmbeddedObject(request.Spawn("Tessaro_HalyxWinNTAuthOptions")));
        return;
    }
    Object options = request.Spawn("Tessaro_HalyxSchannelAuthOptions");
    options.Put("MutualAuthentication", Value::Boolean(connection->mutual));
    repository.Put("HalyxAuthOptions", Value::EmbeddedObject(std::move(options)));
}

bool IsSlave(const fs::path& folder) {
    const auto facts = svn::ReadFsfsFacts(folder);
    return facts && facts->role == svn::Role::Slave;
}

// After a repository that replication may serve was made, moved, removed or converted: the web
// server's replication settings follow, and the replication service looks at its slaves again.
void ServingChanged(const MethodCall& call, bool slaveChanged) {
    replication::ReplicationServingChanged(call.Context());
    if (slaveChanged) replication::WakeReplicationService(call.Context());
}

// `ownRules`: the repository's root has access rules of its own in the set it serves.
Object RepositoryInstance(const Request& request, const RepositoryServerSettings& settings, const std::string& name,
                          std::uint32_t activeSet, bool ownRules) {
    Object repository = request.Spawn("Tessaro_Repository");
    repository.Put("Name", Value::String(name));
    if (auto url = RepositoryUrl(settings, name)) repository.Put("URL", Value::String(*url));
    repository.Put("InheritedOnlyPermissions", Value::Boolean(!ownRules));
    repository.Put("ActiveAuthorizationSet", Value::UInt32(activeSet));
    const auto facts = svn::ReadFsfsFacts(settings.root / name);
    if (!facts) return repository;
    repository.Put("Type", Value::UInt32(static_cast<std::uint32_t>(facts->role)));
    repository.Put("Path", Value::String(platform::JoinWindowsPath(settings.rootDrivePath, name)));
    repository.Put("TotalRevisions", Value::UInt32(static_cast<std::uint32_t>(facts->youngest)));
    // HALYX formats count from 100 over the FSFS format they store (FSFS 8 is HALYX 108): consoles
    // compare a repository's number with the latest format of its type.
    const std::uint32_t halyxOffset = facts->role == svn::Role::Standalone ? 0 : kHalyxFormatOffset;
    repository.Put("FormatNumber", Value::UInt32(halyxOffset + facts->formatNumber));
    repository.Put("UUID", Value::String(facts->uuid));
    repository.Put("ShardSize", Value::UInt32(facts->shardSize));
    if (facts->shardSize > 0) {
        repository.Put("TotalShards", Value::UInt32(facts->TotalShards()));
        repository.Put("PackedShards", Value::UInt32(facts->PackedShards()));
    }
    repository.Put("LogAddressing", Value::Boolean(facts->logAddressing));
    repository.Put("CompressionType", Value::String(facts->compression));
    if (facts->role == svn::Role::Slave) PutMaster(request, repository, settings.root / name);
    return repository;
}

std::vector<Object> EnumerateRepositories(Request& request) {
    const RepositoryServerSettings settings = ReadRepositoryServerSettings(request);
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(settings.root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (svn::CheckRepositoryName(name).empty() && IsRepositoryFolder(it->path())) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    auth::AccountStore store = Permissions(request);
    const auto activeSets = store.ActiveAuthorizationSets();
    const auto rootsWithRules = store.RootsWithRules();
    std::vector<Object> result;
    result.reserve(names.size());
    for (const auto& name : names) {
        const auto found = activeSets.find(name);
        const std::uint32_t active = found == activeSets.end() ? 0 : found->second;
        const bool ownRules = rootsWithRules.count({name, auth::AccountStore::ServedSetOf(active)}) != 0;
        result.push_back(RepositoryInstance(request, settings, name, active != 0 ? active : auth::kDefaultAuthorizationSet,
                                            ownRules));
    }
    return result;
}

std::optional<Object> GetRepository(Request& request, const std::string& name) {
    if (!svn::CheckRepositoryName(name).empty()) return std::nullopt;
    const RepositoryServerSettings settings = ReadRepositoryServerSettings(request);
    if (!IsRepositoryFolder(settings.root / name)) return std::nullopt;
    auth::AccountStore store = Permissions(request);
    const std::uint32_t active = store.ActiveAuthorizationSet(name);
    const bool ownRules = store.PathsWithRules(name, auth::AccountStore::ServedSetOf(active)).count("/") != 0;
    return RepositoryInstance(request, settings, name, active != 0 ? active : auth::kDefaultAuthorizationSet, ownRules);
}

// The folder of the repository an instance method was called on; it must be readable.
fs::path RepositoryOf(const MethodCall& call) {
    const std::string name = call.Instance()->Get("Name").GetString();
    if (call.Instance()->IsNull("Type")) {
        throw ProviderError(WBEM_E_FAILED, "The folder '" + name + "' is not a readable repository.");
    }
    return ReadRepositoryServerSettings(call).root / name;
}

ProviderError SvnError(const svn::Failure& failure, const std::string& repository) {
    if (failure.Code() == svn::AlreadyExistsCode()) {
        return ProviderError(WBEM_E_ALREADY_EXISTS, failure.what(), "Repository '" + repository + "'.");
    }
    if (failure.Code() == svn::NotFoundCode()) {
        return ProviderError(WBEM_E_NOT_FOUND, failure.what(), "Repository '" + repository + "'.");
    }
    if (failure.HookFailed()) {
        return ProviderError(WBEM_E_FAILED, "A hook script of repository '" + repository + "' refused the change.",
                             failure.Details());
    }
    return ProviderError(WBEM_E_FAILED, "The operation on repository '" + repository + "' failed: " + failure.what(),
                         failure.Details());
}

// --- Static methods ---------------------------------------------------------------------------

// A new, empty FSFS repository with the given replication role.
void CreateRepository(MethodCall& call, svn::Role role) {
    const std::string name = CheckedNewRepositoryName("Name", call.String("Name"));
    const RepositoryServerSettings settings = ReadRepositoryServerSettings(call);
    if (!IsFolder(settings.root)) {
        throw ProviderError(WBEM_E_NOT_FOUND,
                            "The repositories root '" + settings.rootDrivePath + "' does not exist.",
                            settings.root.string());
    }
    const fs::path target = settings.root / name;
    if (Exists(target)) {
        throw ProviderError(WBEM_E_ALREADY_EXISTS, "A repository or folder named '" + name + "' already exists.");
    }
    WorkFolder work(settings.root, "new");
    try {
        svn::CreateRepository(work.Repository());
        svn::WriteRole(work.Repository(), role);
        ShareRepositoryWithWebServer(call.Context(), work.Repository());
    } catch (const svn::Failure& failure) {
        throw ProviderError(WBEM_E_FAILED, "The repository '" + name + "' cannot be created: " + failure.what(),
                            failure.Details());
    }
    if (const int error = work.MoveOut(name); error != 0) {
        if (error == EEXIST || error == ENOTEMPTY) {
            throw ProviderError(WBEM_E_ALREADY_EXISTS, "A repository or folder named '" + name + "' already exists.");
        }
        throw FileSystemError("The repository '" + name + "' cannot be created.", error);
    }
    if (role != svn::Role::Standalone) ServingChanged(call, false);
}

void DeleteRepository(MethodCall& call) {
    const std::string name = CheckedRepositoryName("Name", call.String("Name"));
    const RepositoryServerSettings settings = ReadRepositoryServerSettings(call);
    const fs::path target = settings.root / name;
    if (!IsRepositoryFolder(target)) throw ProviderError::NotFound("The repository '" + name + "' does not exist.");
    const bool slave = IsSlave(target);
    // Out of sight at once; the removal of the files may take a while.
    ChangeDoneRecord done{call.Context().Db(), {}};
    WorkFolder work(settings.root, "deleting");
    done.key = ChangeDoneKey(work);
    work.WriteNote(name);
    if (const int error = work.MoveIn(name); error != 0) {
        throw FileSystemError("The repository '" + name + "' cannot be deleted.", error);
    }
    try {
        DeleteSettings(call.Context(), name, done.key);
    } catch (...) {
        work.MoveOut(name);
        throw;
    }
    ServingChanged(call, slave);
    if (const int error = work.RemoveRepository(); error != 0) {
        throw ProviderError(HResultFromWin32(platform::Win32ErrorFromErrno(error)),
                            "The repository '" + name + "' was removed from the list, but some of its files "
                            "could not be deleted.",
                            work.Repository().string() + ": " + DescribeErrno(error));
    }
}

void RenameRepository(MethodCall& call) {
    const std::string oldName = CheckedRepositoryName("OldName", call.String("OldName"));
    const std::string newName = CheckedNewRepositoryName("NewName", call.String("NewName"));
    const RepositoryServerSettings settings = ReadRepositoryServerSettings(call);
    const fs::path from = settings.root / oldName;
    if (!IsRepositoryFolder(from)) throw ProviderError::NotFound("The repository '" + oldName + "' does not exist.");
    if (oldName == newName) return;
    const bool slave = IsSlave(from);
    const fs::path to = settings.root / newName;
    ChangeDoneRecord done{call.Context().Db(), {}};
    WorkFolder journal(settings.root, "renaming");
    done.key = ChangeDoneKey(journal);
    journal.WriteNote(oldName + "\n" + newName);
    if (const int error = RenameNoReplace(from, to); error != 0) {
        if (error == EEXIST || error == ENOTEMPTY) {
            throw ProviderError(WBEM_E_ALREADY_EXISTS,
                                "A repository or folder named '" + newName + "' already exists.");
        }
        throw FileSystemError("The repository '" + oldName + "' cannot be renamed to '" + newName + "'.", error);
    }
    try {
        RenameSettings(call.Context(), oldName, newName, done.key);
    } catch (...) {
        RenameNoReplace(to, from);
        throw;
    }
    ServingChanged(call, slave);
}

// --- Imports ------------------------------------------------------------------------------------

// The local file or folder a drive path parameter names; it must exist.
platform::PathLookup LookupSource(const std::string& parameter, const std::string& drivePath) {
    platform::PathLookup lookup = platform::LookupDrivePath(platform::CurrentDriveMap(), drivePath);
    switch (lookup.status) {
    case platform::PathLookup::Status::Found: return lookup;
    case platform::PathLookup::Status::NotFound:
        throw ProviderError::NotFound("The path '" + drivePath + "' does not exist.");
    case platform::PathLookup::Status::NotAPath:
        throw InvalidValue(parameter, "'" + drivePath + "' is not a path on one of the server's drives.");
    case platform::PathLookup::Status::Failed: break;
    }
    throw ProviderError(lookup.error, "The path '" + drivePath + "' cannot be read.");
}

void GetImportSourceType(MethodCall& call) {
    const std::string path = call.String("Path");
    const platform::PathLookup source = LookupSource("Path", path);
    const auto facts = source.isFolder ? svn::ReadFsfsFacts(source.local) : std::nullopt;
    if (!facts) throw ProviderError(WBEM_E_FAILED, "The folder '" + path + "' is not a readable repository.");
    call.SetReturnValue(Value::UInt32(static_cast<std::uint32_t>(facts->role)));
}

// The repository folder an import reads: an existing, readable repository.
struct ImportSource {
    platform::PathLookup lookup;
    svn::FsfsFacts facts;
};

ImportSource RepositorySource(const std::string& importPath) {
    ImportSource source{LookupSource("ImportPath", importPath), {}};
    std::optional<svn::FsfsFacts> facts;
    if (!source.lookup.isFolder || !(facts = svn::ReadFsfsFacts(source.lookup.local))) {
        throw InvalidValue("ImportPath", "'" + importPath + "' is not a readable repository folder.");
    }
    source.facts = *facts;
    return source;
}

// Builds a repository under a work name with `build`, lets `finish` adjust the result, and
// moves it into place under `name` only when complete; on any failure (or cancellation) the
// work folder goes and nothing is left behind. `settle`, when given, then gives the repository
// in place its settings in one transaction that records `doneKey`; should it fail, or the
// provider die before, the repository is taken out again (at the next start for a death).
void BuildRepository(MethodCall& call, const RepositoryServerSettings& settings, const std::string& name,
                     const std::string& importPath, const std::function<void(WorkFolder& work)>& build,
                     const std::function<void(const fs::path& work)>& finish,
                     const std::function<void(const std::string& doneKey)>& settle = {}) {
    const fs::path target = settings.root / name;
    if (Exists(target)) {
        throw ProviderError(WBEM_E_ALREADY_EXISTS, "A repository or folder named '" + name + "' already exists.");
    }
    ChangeDoneRecord done{call.Context().Db(), {}};
    WorkFolder work(settings.root, "import");
    done.key = ChangeDoneKey(work);
    try {
        build(work);
        call.ThrowIfCancelled();
        finish(work.Repository());
        ShareRepositoryWithWebServer(call.Context(), work.Repository());
    } catch (const svn::Failure& failure) {
        if (failure.Code() == svn::CancelledCode()) throw ProviderError::Cancelled();
        throw ProviderError(WBEM_E_FAILED,
                            "The repository '" + name + "' cannot be imported from '" + importPath +
                                "': " + failure.what(),
                            failure.Details());
    }
    if (settle) work.WriteNote(name + "\n" + work.RepositoryIdentity());
    if (const int error = work.MoveOut(name); error != 0) {
        if (error == EEXIST || error == ENOTEMPTY) {
            throw ProviderError(WBEM_E_ALREADY_EXISTS, "A repository or folder named '" + name + "' already exists.");
        }
        throw FileSystemError("The repository '" + name + "' cannot be imported.", error);
    }
    if (!settle) return;
    try {
        settle(done.key);
    } catch (...) {
        work.MoveIn(name);  // the repository stays without its settings if even this fails
        throw;
    }
}

// Progress of a copy (the source's youngest revision known) or of a load (unknown length).
svn::Progress ImportProgress(MethodCall& call, std::optional<std::uint64_t> youngest) {
    return [&call, youngest](std::int64_t revision) {
        if (revision >= 0) {
            if (youngest) {
                call.ReportProgress("Copied revision " + std::to_string(revision) + " of " +
                                        std::to_string(*youngest) + ".",
                                    static_cast<int>((static_cast<std::uint64_t>(revision) + 1) * 100 / (*youngest + 1)));
            } else {
                call.ReportProgress("Loaded revision " + std::to_string(revision) + ".", std::nullopt);
            }
        }
        return !call.IsCancelled();
    };
}

// The name of the repository of this server that `folder` is, if it is one.
std::optional<std::string> ServerRepositoryName(const RepositoryServerSettings& settings, const fs::path& folder) {
    std::error_code error;
    const fs::path root = fs::weakly_canonical(settings.root, error);
    if (error) return std::nullopt;
    const fs::path local = fs::weakly_canonical(folder, error);
    if (error || local.parent_path() != root) return std::nullopt;
    const std::string name = local.filename().string();
    if (!svn::CheckRepositoryName(name).empty()) return std::nullopt;
    return name;
}

// A repository of this server is copied by the account that serves it (served_copy.h): that
// account can change it, and a copy made as root would follow the links it planted. Other
// sources are the administrator's choice and are copied here.
void CopyRepository(MethodCall& call, const RepositoryServerSettings& settings, const ImportSource& source, WorkFolder& work) {
    call.ReportProgress("Copying the repository.", 0);
    const svn::Progress progress = ImportProgress(call, source.facts.youngest);
    if (ServerRepositoryName(settings, source.lookup.local)) HotCopyServed(source.lookup.local, work, progress);
    else svn::HotCopy(source.lookup.local, work.Repository(), progress);
}

// Mode 0 (or NULL): a hot copy of the repository folder ImportPath; mode 1: a new repository
// loaded from the dump file ImportPath. The result is a standalone repository whatever the
// source's replication role, except for a slave's seed (a slave whose connection can be read):
// it stays a slave of its master and continues from its youngest revision, with the
// replication's own hooks in place of whatever the seed carried.
void ImportRepository(MethodCall& call) {
    const std::string name = CheckedNewRepositoryName("Name", call.String("Name"));
    const std::string importPath = call.String("ImportPath");
    const std::uint32_t mode = call.OptionalUInt32("ImportMode").value_or(0);
    if (mode > 1) throw InvalidValue("ImportMode", "The import mode must be 0 (repository folder) or 1 (dump file).");
    const RepositoryServerSettings settings = ReadRepositoryServerSettings(call);
    if (mode == 0) {
        const ImportSource source = RepositorySource(importPath);
        const auto seed = source.facts.role == svn::Role::Slave ? replication::ReadSlaveConnection(source.lookup.local)
                                                                : std::nullopt;
        const auto master = seed ? replication::ParseMasterServer(seed->masterServer) : std::nullopt;
        if (seed && !master) {
            throw InvalidValue("ImportPath", "'" + importPath + "' is a HALYX slave whose master server '" +
                                                 seed->masterServer + "' is not a valid server name.");
        }
        BuildRepository(
            call, settings, name, importPath, [&](WorkFolder& work) { CopyRepository(call, settings, source, work); },
            [&](const fs::path& work) {
                if (!seed) {
                    svn::WriteRole(work, svn::Role::Standalone);
                    return;
                }
                const auto copied = svn::ReadFsfsFacts(work);
                if (!copied) throw ProviderError(WBEM_E_FAILED, "The copy of '" + importPath + "' cannot be read.");
                replication::MakeSlave(work, *seed, master->SyncUrl(seed->masterRepository), copied->youngest);
            });
        ServingChanged(call, seed.has_value());
        return;
    }
    const platform::PathLookup source = LookupSource("ImportPath", importPath);
    if (source.isFolder) throw InvalidValue("ImportPath", "'" + importPath + "' is a folder, not a dump file.");
    BuildRepository(
        call, settings, name, importPath,
        [&](WorkFolder& work) {
            call.ReportProgress("Loading the dump file.", std::nullopt);
            svn::LoadDump(source.local, work.Repository(), ImportProgress(call, std::nullopt));
        },
        [](const fs::path&) {});
    ServingChanged(call, false);
}

// A new HALYX master holding a hot copy of the repository folder ImportPath (a standalone
// repository or a master; a slave's history belongs to its master and is refused).
//   ImportHooks        keep the source's hook scripts; otherwise the master starts without any.
//   ImportPermissions  when the source is a repository of this server: its access rules of every
//                      authorization set and its active set; other sources have none to give.
//   ImportDelegation   likewise its delegation settings.
void ImportHalyxMaster(MethodCall& call) {
    const std::string name = CheckedNewRepositoryName("Name", call.String("Name"));
    const std::string importPath = call.String("ImportPath");
    const bool hooks = call.OptionalBool("ImportHooks").value_or(false);
    const bool permissions = call.OptionalBool("ImportPermissions").value_or(false);
    const bool delegation = call.OptionalBool("ImportDelegation").value_or(false);
    const ImportSource source = RepositorySource(importPath);
    if (source.facts.role == svn::Role::Slave) {
        throw InvalidValue("ImportPath", "'" + importPath + "' is a HALYX slave repository; import its master instead.");
    }
    const RepositoryServerSettings settings = ReadRepositoryServerSettings(call);
    const std::optional<std::string> sourceName = ServerRepositoryName(settings, source.lookup.local);
    BuildRepository(
        call, settings, name, importPath, [&](WorkFolder& work) { CopyRepository(call, settings, source, work); },
        [&](const fs::path& work) {
            if (!hooks) {
                const UniqueFd folder = OpenFolderAt(AT_FDCWD, (work / "hooks").c_str());
                for (const char* hook : kHookNames) {
                    if (!folder.IsOpen() || (::unlinkat(folder.Get(), hook, 0) != 0 && errno != ENOENT)) {
                        throw FileSystemError("The hook scripts of the new repository cannot be reset.", errno);
                    }
                }
            }
            svn::WriteRole(work, svn::Role::Master);
        },
        sourceName && (permissions || delegation) ? [&](const std::string& doneKey) {
            auto accounts = Permissions(call);
            accounts.Update([&] {
                if (permissions) accounts.CopyRepository(*sourceName, name);
                if (delegation) auth::DelegationStore(call.Context().Db()).CopyRepository(*sourceName, name);
                call.Context().Db().SetInfo(doneKey, "1");
            });
        } : std::function<void(const std::string&)>());
    if (sourceName && permissions) {
        auto accounts = Permissions(call);
        replication::PublishSharedRulesOfServer(accounts, name, settings.root / name);
    }
    ServingChanged(call, false);
}

// --- Conversions ----------------------------------------------------------------------------

constexpr std::uint32_t kConverted = 0;
constexpr std::uint32_t kServicesRunning = 1;

// Changes the replication role of a repository between standalone and master. Refused while
// the replication service runs (it may be serving the repository): the answer is then 1.
void Convert(MethodCall& call, svn::Role from, svn::Role to) {
    const fs::path repository = RepositoryOf(call);
    const std::string name = repository.filename().string();
    const auto role = static_cast<svn::Role>(call.Instance()->Get("Type").GetUInt32());
    if (role != from) {
        throw ProviderError(WBEM_E_INVALID_OPERATION,
                            from == svn::Role::Standalone
                                ? "The repository '" + name + "' is not a standalone FSFS repository."
                                : "The repository '" + name + "' is not a HALYX master repository.");
    }
    if (IsServiceRunning(call.Context(), "halyxsvc")) {
        call.SetReturnValue(Value::UInt32(kServicesRunning));
        return;
    }
    try {
        svn::WriteRole(repository, to);
    } catch (const svn::Failure& failure) {
        throw ProviderError(WBEM_E_FAILED, "The repository '" + name + "' cannot be converted: " + failure.what(),
                            failure.Details());
    }
    if (to == svn::Role::Master) {
        auto accounts = Permissions(call);
        replication::PublishSharedRulesOfServer(accounts, name, repository);
    }
    call.SetReturnValue(Value::UInt32(kConverted));
    ServingChanged(call, false);
}

// --- Folders ------------------------------------------------------------------------------------

std::vector<std::string> CheckedFolders(const MethodCall& call) {
    const std::vector<std::string> folders = call.StringArray("Folders");
    if (folders.empty()) throw InvalidValue("Folders", "No folders were given.");
    if (folders.size() > kMaxFolders) {
        throw InvalidValue("Folders", "More than " + std::to_string(kMaxFolders) + " folders were given.");
    }
    std::vector<std::string> result;
    for (const auto& folder : folders) {
        std::string path = CheckedPath("Folders", folder);
        if (path == "/") throw InvalidValue("Folders", "The repository's root folder cannot be named here.");
        result.push_back(std::move(path));
    }
    return result;
}

void ChangeFolders(MethodCall& call, bool add) {
    const fs::path repository = RepositoryOf(call);
    svn::FolderChanges changes;
    (add ? changes.add : changes.remove) = CheckedFolders(call);
    const std::string message = call.OptionalString("Message").value_or("");
    if (!svn::IsValidUtf8(message)) throw InvalidValue("Message", "The message is not valid UTF-8 text.");
    try {
        CommitFolderChangesAs(ServingIdentity(), repository, changes, CallerName(call), message);
    } catch (const svn::Failure& failure) {
        throw SvnError(failure, repository.filename().string());
    }
}

// The paths of `repository` with rules of their own in the set it serves.
std::set<std::string> PathsWithRules(const Request& request, const std::string& repository) {
    auth::AccountStore store = Permissions(request);
    return store.PathsWithRules(repository, store.ServedAuthorizationSet(repository));
}

// `ownRules`: the entry has access rules of its own in the set its repository serves.
Object EntryInstance(const Request& request, const RepositoryServerSettings& settings, const std::string& repository,
                     const std::string& path, svn::NodeKind kind, bool ownRules) {
    Object entry = request.Spawn("Tessaro_RepositoryEntry");
    entry.Put("RepositoryName", Value::String(repository));
    entry.Put("Path", Value::String(path));
    const auto slash = path.rfind('/');
    entry.Put("Name", Value::String(path.substr(slash + 1)));
    if (path != "/") entry.Put("ParentPath", Value::String(slash == 0 ? "/" : path.substr(0, slash)));
    if (auto url = RepositoryUrl(settings, repository)) {
        entry.Put("URL", Value::String(*url + (path == "/" ? "" : replication::EncodeUrlPath(path))));
    }
    entry.Put("Kind", Value::UInt32(kind == svn::NodeKind::Folder ? 1 : 0));
    entry.Put("InheritedOnlyPermissions", Value::Boolean(!ownRules));
    return entry;
}

void GetChildren(MethodCall& call) {
    const fs::path repository = RepositoryOf(call);
    const std::string name = repository.filename().string();
    const std::string path = CheckedPath("Path", call.OptionalString("Path").value_or("/"));
    const RepositoryServerSettings settings = ReadRepositoryServerSettings(call);
    try {
        const svn::Listing listing = svn::List(repository, path);
        if (listing.kind == svn::NodeKind::None) {
            throw ProviderError::NotFound("The folder '" + path + "' does not exist in repository '" + name + "'.");
        }
        if (listing.kind == svn::NodeKind::File) throw InvalidValue("Path", "'" + path + "' is a file, not a folder.");
        const std::set<std::string> withRules = PathsWithRules(call, name);
        std::vector<Object> children;
        children.reserve(listing.entries.size());
        for (const auto& child : listing.entries) {
            const std::string childPath = path == "/" ? "/" + child.name : path + "/" + child.name;
            children.push_back(EntryInstance(call, settings, name, childPath, child.kind, withRules.count(childPath) != 0));
        }
        call.SetOut("Children", Value::ObjectArray(std::move(children)));
    } catch (const svn::Failure& failure) {
        throw SvnError(failure, name);
    }
}

std::optional<Object> GetEntry(Request& request, const Object& keys) {
    const std::string name = keys.Get("RepositoryName").GetString();
    const std::string rawPath = keys.Get("Path").GetString();
    if (!svn::CheckRepositoryName(name).empty() || !svn::CheckRepositoryPath(rawPath).empty()) return std::nullopt;
    const RepositoryServerSettings settings = ReadRepositoryServerSettings(request);
    const fs::path repository = settings.root / name;
    if (!svn::ReadFsfsFacts(repository)) return std::nullopt;
    const std::string path = svn::CanonicalRepositoryPath(rawPath);
    try {
        const svn::NodeKind kind = svn::KindOf(repository, path);
        if (kind == svn::NodeKind::None) return std::nullopt;
        return EntryInstance(request, settings, name, path, kind, PathsWithRules(request, name).count(path) != 0);
    } catch (const svn::Failure& failure) {
        throw SvnError(failure, name);
    }
}

// --- Hooks --------------------------------------------------------------------------------------

// The open hooks folder of the repository a hook method was called on, and the hook's name.
struct HookLocation {
    UniqueFd folder;
    const char* name = nullptr;
    std::string display;  // for messages
};

ProviderError SymbolicLinkRefused(const std::string& what) {
    return ProviderError(WBEM_E_ACCESS_DENIED, what + " is a symbolic link; it was not followed and nothing was changed.");
}

HookLocation OpenHook(const MethodCall& call) {
    const std::uint32_t kind = call.UInt32("Kind");
    if (kind >= kHookNames.size()) throw InvalidValue("Kind", "The hook kind must be from 0 to 8.");
    const fs::path repository = RepositoryOf(call);
    const std::string name = repository.filename().string();
    HookLocation hook{UniqueFd(), kHookNames[kind], "The hook script '" + std::string(kHookNames[kind]) +
                                                         "' of repository '" + name + "'"};
    const UniqueFd root = OpenFolderAt(AT_FDCWD, repository.parent_path().c_str());
    const UniqueFd folder = root.IsOpen() ? OpenFolderAt(root.Get(), name.c_str()) : UniqueFd();
    if (!folder.IsOpen() && errno == ELOOP) throw SymbolicLinkRefused("The repository folder '" + name + "'");
    hook.folder = folder.IsOpen() ? OpenFolderAt(folder.Get(), "hooks") : UniqueFd();
    if (!hook.folder.IsOpen()) {
        if (errno == ELOOP) throw SymbolicLinkRefused("The hooks folder of repository '" + name + "'");
        throw FileSystemError("The hooks folder of repository '" + name + "' cannot be opened.", errno);
    }
    return hook;
}

// A slave's hooks belong to its replication (the replication service runs them as the provider's
// account): they are not the administrator's to change.
void RefuseSlaveHooks(const MethodCall& call) {
    if (!call.Instance()->IsNull("Type") &&
        call.Instance()->Get("Type").GetUInt32() == static_cast<std::uint32_t>(svn::Role::Slave)) {
        throw ProviderError(WBEM_E_INVALID_OPERATION,
                            "The repository '" + call.Instance()->Get("Name").GetString() +
                                "' is a HALYX slave: its hook scripts belong to its replication and cannot be "
                                "changed. Set hook scripts on its master.");
    }
}

// What is at the hook's place now: nothing, or a regular file (anything else is refused).
bool HookExists(const HookLocation& hook) {
    struct stat info {};
    if (::fstatat(hook.folder.Get(), hook.name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        throw FileSystemError(hook.display + " cannot be read.", errno);
    }
    if (S_ISLNK(info.st_mode)) throw SymbolicLinkRefused(hook.display);
    if (!S_ISREG(info.st_mode)) throw ProviderError(WBEM_E_FAILED, hook.display + " is not a file.");
    return true;
}

void GetHook(MethodCall& call) {
    const HookLocation hook = OpenHook(call);
    const UniqueFd file(::openat(hook.folder.Get(), hook.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsOpen()) {
        if (errno == ENOENT) {
            call.SetOut("ReturnValue", Value::Boolean(false));
            return;
        }
        if (errno == ELOOP) throw SymbolicLinkRefused(hook.display);
        throw FileSystemError(hook.display + " cannot be read.", errno);
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw ProviderError(WBEM_E_FAILED, hook.display + " is not a file.");
    }
    std::string text(kMaxHookSize + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t count = ::read(file.Get(), text.data() + size, text.size() - size);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw FileSystemError(hook.display + " cannot be read.", errno);
        if (count == 0) break;
        size += static_cast<std::size_t>(count);
    }
    if (size > kMaxHookSize) throw ProviderError(WBEM_E_FAILED, "The hook script is larger than 1 MB.", hook.display);
    text.resize(size);
    call.SetOut("Hook", Value::String(std::move(text)));
    call.SetOut("ReturnValue", Value::Boolean(true));
}

// Written beside the hook and renamed over it, so Subversion never runs half a script.
void SetHook(MethodCall& call) {
    RefuseSlaveHooks(call);
    const std::string text = call.String("Hook");
    if (text.size() > kMaxHookSize) throw InvalidValue("Hook", "The hook script is larger than 1 MB.");
    const HookLocation hook = OpenHook(call);
    HookExists(hook);
    struct stat folder {};
    ::fstat(hook.folder.Get(), &folder);
    std::string work;
    UniqueFd file;
    for (int attempt = 0; attempt < 8 && !file.IsOpen(); ++attempt) {
        work = "." + std::string(hook.name) + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + "-" +
               std::to_string(std::random_device{}());
        file = UniqueFd(::openat(hook.folder.Get(), work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 0700));
        if (!file.IsOpen() && errno != EEXIST) break;
    }
    if (!file.IsOpen()) throw FileSystemError(hook.display + " cannot be written.", errno);
    // The web server runs the script when a client commits: it keeps the folder's group.
    bool written = ::fchown(file.Get(), static_cast<uid_t>(-1), folder.st_gid) == 0 || ::geteuid() != 0;
    written = written && ::fchmod(file.Get(), 0755) == 0;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t count = ::write(file.Get(), text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        written = count > 0;
        if (written) done += static_cast<std::size_t>(count);
    }
    written = written && ::fsync(file.Get()) == 0;
    int error = errno;
    if (written && ::renameat(hook.folder.Get(), work.c_str(), hook.folder.Get(), hook.name) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(hook.folder.Get(), work.c_str(), 0);
        throw FileSystemError(hook.display + " cannot be written.", error);
    }
}

void DeleteHook(MethodCall& call) {
    RefuseSlaveHooks(call);
    const HookLocation hook = OpenHook(call);
    if (!HookExists(hook)) return;
    if (::unlinkat(hook.folder.Get(), hook.name, 0) != 0 && errno != ENOENT) {
        throw FileSystemError(hook.display + " cannot be deleted.", errno);
    }
}

void UpgradeRepository(MethodCall& call) {
    const fs::path repository = RepositoryOf(call);
    try {
        svn::Upgrade(repository);
    } catch (const svn::Failure& failure) {
        throw ProviderError(WBEM_E_FAILED,
                            "The repository '" + repository.filename().string() +
                                "' cannot be upgraded: " + failure.what(),
                            failure.Details());
    }
}

// --- Storage ------------------------------------------------------------------------------------

// Sums the repository's folder without following symbolic links; the repository folder itself
// is not counted among the folders.
void GetSize(MethodCall& call) {
    const fs::path repository = RepositoryOf(call);
    std::uint64_t size = 0, onDisk = 0, files = 0, folders = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(repository, fs::directory_options::none, error);
    for (std::uint64_t seen = 0; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (++seen % 1024 == 0) call.ThrowIfCancelled();
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;  // vanished while counting
        if (S_ISDIR(info.st_mode)) {
            ++folders;
        } else {
            ++files;
            size += static_cast<std::uint64_t>(info.st_size);
        }
        onDisk += static_cast<std::uint64_t>(info.st_blocks) * 512;
    }
    if (error) throw FileSystemError("The size of the repository cannot be computed.", error.value());
    call.SetOut("Size", Value::UInt64(size));
    call.SetOut("SizeOnDisk", Value::UInt64(onDisk));
    call.SetOut("TotalFiles", Value::UInt64(files));
    call.SetOut("TotalFolders", Value::UInt64(folders));
}

} // namespace

// Finishes or undoes the renames and deletions of providers that died in the middle of them,
// and removes the work folders they left (half-built repositories among them).
void RecoverInterruptedChanges(const ProviderContext& context) {
    const fs::path root = ReadRepositoryServerSettings(context).root;
    Database& db = context.Db();
    WorkFolder::RecoverAbandoned(root, [&](WorkFolder& work) {
        const bool done = db.Info(ChangeDoneKey(work)).has_value();
        std::vector<std::string> names;
        std::istringstream note(work.Note());
        for (std::string line; std::getline(note, line);) names.push_back(line);
        const bool named = !names.empty() && svn::CheckRepositoryName(names[0]).empty();
        if (work.Purpose() == "import" && !done && named && names.size() == 2 && !work.HasRepository() &&
            work.IdentityOf(names[0]) == names[1]) {
            // In place without the settings it was to take: the import did not happen.
            if (work.MoveIn(names[0]) == 0) {
                context.Logger().Write("repository " + names[0] + " taken out again after an interrupted import");
            }
        } else if (work.Purpose() == "deleting" && !done && named && names.size() == 1 && work.HasRepository()) {
            // Its settings are still there: the deletion did not happen.
            if (work.MoveOut(names[0]) == 0) {
                context.Logger().Write("repository " + names[0] + " restored after an interrupted deletion");
            }
        } else if (work.Purpose() == "renaming" && !done && named && names.size() == 2 &&
                   svn::CheckRepositoryName(names[1]).empty() &&
                   !Exists(root / names[0]) && IsRepositoryFolder(root / names[1])) {
            // The folder was renamed, its settings not yet.
            RenameSettings(context, names[0], names[1], {});
            context.Logger().Write("repository " + names[0] + " renamed to " + names[1] + " after an interruption");
        }
    });
    // Records of changes whose work folders are gone.
    for (const auto& row : db.Query("SELECT name FROM provider_info WHERE name LIKE 'repository-change-done:%'")) {
        const std::string key = std::get<std::string>(row[0]);
        if (!Exists(root / key.substr(key.find(':') + 1))) db.Execute("DELETE FROM provider_info WHERE name = ?", {key});
    }
}

void RegisterRepositories(Registrar& registrar) {
    try {
        RecoverInterruptedChanges(registrar.Context());
    } catch (const ProviderError& error) {
        registrar.Context().Logger().Write(error.Description() + " " + error.Details());
    }
    registrar.Tessaro()
        .Class("Tessaro_Repository")
        .Get([](Request& request, const Object& keys) { return GetRepository(request, keys.Get("Name").GetString()); })
        .Enumerate(EnumerateRepositories)
        .Method("Create", [](MethodCall& call) { CreateRepository(call, svn::Role::Standalone); })
        .Method("CreateHalyxMaster", [](MethodCall& call) { CreateRepository(call, svn::Role::Master); })
        .Method("Delete", DeleteRepository)
        .Method("Rename", RenameRepository)
        .Method("CreateFolders", [](MethodCall& call) { ChangeFolders(call, true); })
        .Method("DeleteFolders", [](MethodCall& call) { ChangeFolders(call, false); })
        .Method("GetChildren", GetChildren)
        .Method("GetHook", GetHook)
        .Method("SetHook", SetHook)
        .Method("DeleteHook", DeleteHook)
        .Method("GetSize", GetSize)
        .Method("Upgrade", UpgradeRepository)
        .Method("GetImportSourceType", GetImportSourceType)
        .Method("ImportRepository", ImportRepository)
        .Method("ImportHalyxMaster", ImportHalyxMaster)
        .Method("ConvertToFsfs", [](MethodCall& call) { Convert(call, svn::Role::Master, svn::Role::Standalone); })
        .Method("ConvertToHalyx", [](MethodCall& call) { Convert(call, svn::Role::Standalone, svn::Role::Master); });
    registrar.Tessaro().Class("Tessaro_RepositoryEntry").Get(GetEntry);
}

} // namespace provider
