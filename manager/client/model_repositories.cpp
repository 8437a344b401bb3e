/*
 * Repository operations of the model. Each call forwards to the current server, and the ones that
 * add, delete, rename, convert or upgrade a repository then notify listeners. Creation can also
 * add the initial folders through AddStructure, which makes sure a new repository is announced
 * even when those folders fail. Imports and deletion run their server activity on the caller's
 * monitor and notify only after Run returns, so a throw from Run skips the event.
 */
#include "manager/client/model.h"

#include "manager/client/remote_repositories.h"

#include <iterator>

namespace {

// Runs `step`; its Exception is kept for later instead of being raised.
template <class F>
std::unique_ptr<Exception> Attempt(F&& step) {
    // Only Exception is caught; an exception of any other type passes straight through to the
    // caller, skipping what AddStructure would have done afterwards.
    try {
        step();
    } catch (const Exception& failure) {
        // The caught object lives only inside the handler, so a clone is returned to be raised
        // later. A return of nullptr means step succeeded.
        return failure.Clone();
    }
    return nullptr;
}

// Creates the initial structure of the repository just created when wanted, then runs `added`.
// The repository exists even when its structure cannot be made, so `added` runs before that
// failure is raised; the structure's failure is raised in preference to one of `added`.
template <class Added>
void AddStructure(RemoteServer& server, const std::string& name, bool withStructure, Added&& added) {
    std::unique_ptr<Exception> structureFailure;
    if (withStructure) {
        // The fixed folder list is copied into a vector because that is the form
        // server.CreateFolders takes.
        const std::vector<std::string> folders(std::begin(kInitialStructureFolders),
                                               std::end(kInitialStructureFolders));
        // This runs after the repository itself was created; a failure here is stored rather than
        // raised, so it cannot stop `added` from running.
        structureFailure = Attempt([&] { server.CreateFolders(name, folders, kInitialStructureMessage); });
    }
    // `added` runs whether or not the structure failed, so listeners still hear of a repository
    // that does exist.
    std::unique_ptr<Exception> addedFailure = Attempt(added);
    // When both fail, the structure's exception is raised and the listener's is dropped. When only
    // the listener fails, its exception is raised after the structure has been made.
    if (structureFailure) structureFailure->Rethrow();
    if (addedFailure) addedFailure->Rethrow();
}

} // namespace

std::vector<std::string> CModel::ListRepositoryNames() { return GetServer().ListRepositoryNames(); }

std::vector<RemoteRepositoryInfo> CModel::ListRepositories() { return GetServer().ListRepositories(); }

RemoteRepositoryInfo CModel::GetRepository(const std::string& name) { return GetServer().GetRepository(name); }

bool CModel::RepositoryExists(const std::string& name) { return GetServer().RepositoryExists(name); }

void CModel::CreateRepository(const std::string& name, bool withStructure) {
    RemoteServer& server = GetServer();
    // If creation throws, no structure is attempted and no event is raised.
    server.CreateRepository(name);
    AddStructure(server, name, withStructure,
                 [&] { Notify([&](IcModelEvents& listener) { listener.OnRepositoryAdded(name); }); });
}

void CModel::CreateHalyxMaster(const std::string& name, bool withStructure) {
    RemoteServer& server = GetServer();
    server.CreateHalyxMaster(name);
    AddStructure(server, name, withStructure,
                 [&] { Notify([&](IcModelEvents& listener) { listener.OnRepositoryAdded(name); }); });
}

void CModel::DeleteRepository(const std::string& name, IcAsyncCallMonitor& monitor) {
    const auto activity = GetServer().DeleteRepository(name);
    monitor.Run(*activity);
    // Reached only when Run returned normally. A deletion that fails or throws leaves listeners
    // believing the repository still exists.
    Notify([&](IcModelEvents& listener) { listener.OnRepositoryDeleted(name); });
}

void CModel::RenameRepository(const std::string& oldName, const std::string& newName) {
    GetServer().RenameRepository(oldName, newName);
    // The event carries both names because listeners holding the old name have nothing else to
    // match against.
    Notify([&](IcModelEvents& listener) { listener.OnRepositoryNameChanged(oldName, newName); });
}

void CModel::CreateFolders(const std::string& repository, const std::vector<std::string>& folders,
                           const std::string& message) {
    GetServer().CreateFolders(repository, folders, message);
}

void CModel::DeleteFolders(const std::string& repository, const std::vector<std::string>& folders,
                           const std::string& message) {
    GetServer().DeleteFolders(repository, folders, message);
}

std::vector<RemoteRepositoryEntry> CModel::GetChildren(const std::string& repository, const std::string& path) {
    return GetServer().GetChildren(repository, path);
}

RemoteRepositoryEntry CModel::GetEntry(const std::string& repository, const std::string& path) {
    return GetServer().GetEntry(repository, path);
}

std::string CModel::GetUrl(const std::string& repository, const std::string& path) {
    return GetServer().GetUrl(repository, path);
}

std::string CModel::ComposeRepositoryUrl(const std::string& name) {
    // The URL is composed here, not by the server, from settings fetched anew on every call.
    return ::ComposeRepositoryUrl(GetServerSettings(), name);
}

RemoteHookScript CModel::GetHook(const std::string& repository, std::uint32_t kind) {
    return GetServer().GetHook(repository, kind);
}

void CModel::SetHook(const std::string& repository, std::uint32_t kind, const std::string& text) {
    GetServer().SetHook(repository, kind, text);
}

void CModel::DeleteHook(const std::string& repository, std::uint32_t kind) { GetServer().DeleteHook(repository, kind); }

std::uint32_t CModel::GetImportSourceType(const std::string& path) { return GetServer().GetImportSourceType(path); }

void CModel::ImportRepository(const std::string& name, const std::string& path, std::uint32_t mode,
                              IcAsyncCallMonitor& monitor) {
    const auto activity = GetServer().ImportRepository(name, path, mode);
    monitor.Run(*activity);
    Notify([&](IcModelEvents& listener) { listener.OnRepositoryAdded(name); });
}

void CModel::ImportHalyxMaster(const std::string& name, const std::string& path, bool importPermissions,
                               bool importDelegation, bool importHooks, IcAsyncCallMonitor& monitor) {
    const auto activity = GetServer().ImportHalyxMaster(name, path, importPermissions, importDelegation, importHooks);
    monitor.Run(*activity);
    Notify([&](IcModelEvents& listener) { listener.OnRepositoryAdded(name); });
}

std::uint32_t CModel::ConvertToFsfs(const std::string& name) {
    const std::uint32_t result = GetServer().ConvertToFsfs(name);
    // Only a zero result raises OnRepositoryConverted; any other code goes back to the caller
    // without an event. ConvertToHalyx follows the same rule.
    if (result == 0) Notify([&](IcModelEvents& listener) { listener.OnRepositoryConverted(name); });
    return result;
}

std::uint32_t CModel::ConvertToHalyx(const std::string& name) {
    const std::uint32_t result = GetServer().ConvertToHalyx(name);
    if (result == 0) Notify([&](IcModelEvents& listener) { listener.OnRepositoryConverted(name); });
    return result;
}

std::uint32_t CModel::UpgradeRepository(const std::string& name) {
    const std::uint32_t result = GetServer().UpgradeRepository(name);
    // Upgrading uses the same zero rule but raises OnRepositoryUpgraded.
    if (result == 0) Notify([&](IcModelEvents& listener) { listener.OnRepositoryUpgraded(name); });
    return result;
}

std::unique_ptr<CRemoteActivity<RepositoryStorageStats>> CModel::GetRepositorySize(const std::string& name) {
    // Unlike the other asynchronous calls, the size activity is not run on a monitor here; the
    // caller receives ownership of it and decides how to wait for it.
    return GetServer().GetRepositorySize(name);
}
