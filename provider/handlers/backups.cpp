// One-off backups and restores of repositories: BackupRepository of a Tessaro_Repository,
// Tessaro_RepositoryBackup.GetBackup, and the static ExtractRepositoryBackup and
// RestoreRepository of Tessaro_Repository. The work is done by provider/backup; here the
// console's parameters are checked and turned into paths, and restored repositories are put in
// place only once complete: they are built in a work folder beside their destination and moved
// out of it in one rename, so a cancelled, failed or killed restore leaves nothing half-made.

#include "platform/base/win32_error.h"
#include "provider/auth/account_store.h"
#include "provider/backup/backup_engine.h"
#include "provider/backup/backup_restore.h"
#include "provider/core/install.h"
#include "provider/core/log.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/console_paths.h"
#include "provider/handlers/handlers.h"
#include "provider/handlers/work_folder.h"
#include "provider/services/service_control.h"
#include "provider/svn/names.h"
#include "provider/web/web_settings.h"

#include <cerrno>
#include <sys/stat.h>

namespace provider {

namespace {

namespace fs = std::filesystem;
using backup::kReasonDestination;

// Every such error carries WBEM_E_INVALID_PARAMETER, and its details name the parameter; the
// reason code is 0 unless one is given.
ProviderError BadValue(const std::string& parameter, const std::string& why, std::uint32_t reason = 0) {
    return ProviderError(WBEM_E_INVALID_PARAMETER, why, "Parameter '" + parameter + "'.", reason);
}

// The web settings are read again on every call, so the root follows the current settings.
fs::path RepositoriesRoot(const Request& request) {
    return LocalRepositoriesRoot(ReadWebSettings(), request.Context().Layout().repositories);
}

// A path the console sends: a network path as it stands, a drive path as its local path. Paths
// holding "." or ".." components are refused rather than resolved.
std::string StoragePath(const std::string& parameter, const std::string& text) {
    // A network path is returned as it stands and skips the drive-path checks, the "." and ".."
    // refusal included.
    if (backup::IsNetworkPath(text)) return text;
    const auto local = LocalPathOfDrivePath(text);
    if (!local) {
        // The reason is kReasonDestination whatever parameter is being checked, GetBackup's Path
        // included.
        throw BadValue(parameter, "'" + text + "' is not an absolute path on one of the server's drives or a network path.",
                       kReasonDestination);
    }
    return local->string();
}

std::optional<backup::StorageCredential> CredentialOf(const MethodCall& call) {
    // Without a Credential parameter there is no credential; with one, a NULL or empty UserName is
    // refused even when a password is given, while a NULL Password leaves the password empty.
    if (!call.Has("Credential")) return std::nullopt;
    const Object credential = call.EmbeddedObject("Credential");
    backup::StorageCredential result;
    if (!credential.IsNull("UserName")) result.userName = credential.Get("UserName").GetString();
    if (!credential.IsNull("Password")) result.password = credential.Get("Password").GetString();
    if (result.userName.empty()) throw BadValue("Credential", "The credential has no user name.");
    return result;
}

backup::ProgressCallback ProgressOf(MethodCall& call) {
    // The callbacks hold the call by reference, so they may be used only while the call is still
    // running.
    return [&call](const std::string& step, std::optional<int> percent) { call.ReportProgress(step, percent); };
}

backup::CancelCallback CancelOf(MethodCall& call) {
    return [&call] { return call.IsCancelled(); };
}

void BackupRepository(MethodCall& call) {
    const std::string name = call.Instance()->Get("Name").GetString();
    // A NULL Type is taken to mean the folder is not a readable repository; this is checked before
    // any parameter is read.
    if (call.Instance()->IsNull("Type")) {
        throw ProviderError(WBEM_E_FAILED, "The folder '" + name + "' is not a readable repository.");
    }
    const std::string path = StoragePath("BackupPath", call.String("BackupPath"));
    backup::BackupOptions options;
    const std::uint32_t method = call.OptionalUInt32("EncryptionMethod").value_or(0);
    // Only the values 0 up to Aes256 are accepted, so the cast below always yields a defined
    // member; 3 is refused here.
    if (method > static_cast<std::uint32_t>(backup::Encryption::Aes256)) {
        throw BadValue("EncryptionMethod", "The encryption method must be 0 (none), 1 (AES-128) or 2 (AES-256).");
    }
    options.encryption = static_cast<backup::Encryption>(method);
    // A password is read only for an encrypted backup; with method 0 any EncryptionPassword is
    // ignored.
    if (method != 0) {
        options.password = call.OptionalString("EncryptionPassword").value_or("");
        if (options.password.empty()) {
            throw ProviderError(WBEM_E_INVALID_PARAMETER, "An encrypted backup needs a password.",
                                "Parameter 'EncryptionPassword'.", backup::kReasonPasswordMissing);
        }
    }
    options.credential = CredentialOf(call);
    options.progress = ProgressOf(call);
    options.cancelled = CancelOf(call);
    backup::RepositorySource source{RepositoriesRoot(call), name, &call.Context().Db(),
                                    auth::ConfFolder(call.Context().Layout().root)};
    backup::BackupToFile(source, path, options);
}

void GetBackup(MethodCall& call) {
    const std::string text = call.String("Path");
    // ReadBackup gets the local path, while the result keeps Path as the text the console sent.
    const auto description = backup::ReadBackup(StoragePath("Path", text), call.OptionalString("EncryptionPassword"),
                                                CredentialOf(call));
    Object result = call.Spawn("Tessaro_RepositoryBackup");
    result.Put("Path", Value::String(text));
    result.Put("RepositoryName", Value::String(description.repositoryName));
    call.SetReturnValue(Value::EmbeddedObject(result));
}

ProviderError MoveError(const std::string& what, int error) {
    // EEXIST and ENOTEMPTY both mean the name is taken; any other errno is turned into an HRESULT
    // through its Win32 code, with the errno's description as details.
    if (error == EEXIST || error == ENOTEMPTY) {
        return ProviderError(WBEM_E_ALREADY_EXISTS, "A repository or folder named '" + what + "' already exists.");
    }
    return ProviderError(HResultFromWin32(platform::Win32ErrorFromErrno(error)), "'" + what + "' cannot be created.",
                         DescribeErrno(error));
}

bool Exists(const fs::path& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

// Restores the backup file of the call into `work`; the caller moves it into place.
backup::RestoredBackup RestoreInto(MethodCall& call, WorkFolder& work) {
    // The restore writes into the work folder's repository path, never into the destination.
    const std::string backupPath = StoragePath("BackupPath", call.String("BackupPath"));
    return backup::RestoreBackup(backupPath, call.OptionalString("EncryptionPassword"), CredentialOf(call),
                                 work.Repository(), ProgressOf(call), CancelOf(call));
}

void ExtractRepositoryBackup(MethodCall& call) {
    const std::string destinationText = call.String("DestinationPath");
    // Network paths are refused before StoragePath, which would otherwise accept them as they
    // stand.
    if (backup::IsNetworkPath(destinationText)) {
        throw BadValue("DestinationPath", "A backup can be extracted only to a folder of the server's drives.");
    }
    const fs::path destination = StoragePath("DestinationPath", destinationText);
    // The last component becomes the repository name: for "C:\data\repo" that is "repo", and it
    // must pass CheckRepositoryName.
    const std::string name = destination.filename().string();
    if (const std::string why = svn::CheckRepositoryName(name); !why.empty()) throw BadValue("DestinationPath", why);
    struct stat info {};
    // The parent must exist and be a directory; stat follows links here, so a link to a directory
    // is accepted.
    if (::stat(destination.parent_path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw ProviderError::NotFound("The folder '" + destination.parent_path().string() + "' does not exist.");
    }
    // This early check spares a whole restore when the name is already taken; a name that appears
    // during the restore is still caught when MoveOut fails.
    if (Exists(destination)) throw MoveError(destinationText, EEXIST);
    // The work folder is made in the destination's parent, so moving the result out is a rename
    // within that folder.
    WorkFolder work(destination.parent_path(), "extract");
    const auto restored = RestoreInto(call, work);
    // A cancellation is honoured only after the restore and before the move, so a cancelled call
    // places nothing at the destination.
    call.ThrowIfCancelled();
    if (const int error = work.MoveOut(name); error != 0) throw MoveError(destinationText, error);
    Object result = call.Spawn("Tessaro_ExternalRepository");
    result.Put("Path", Value::String(destinationText));
    result.Put("Type", Value::UInt32(restored.description.type));
    call.SetReturnValue(Value::EmbeddedObject(result));
}

void RestoreRepository(MethodCall& call, HandlerTable& table) {
    const std::string name = call.String("Name");
    // A restore uses the new-repository name check, unlike the extract, which checks only the
    // name's form.
    if (const std::string why = svn::CheckNewRepositoryName(name); !why.empty()) throw BadValue("Name", why);
    const fs::path root = RepositoriesRoot(call);
    if (Exists(root / name)) throw MoveError(name, EEXIST);
    WorkFolder work(root, "restore");
    const auto restored = RestoreInto(call, work);
    call.ThrowIfCancelled();
    // The repository is shared with the web server while it is still in the work folder, so it is
    // already shared when it appears under its name.
    ShareRepositoryWithWebServer(call.Context(), work.Repository());
    if (const int error = work.MoveOut(name); error != 0) throw MoveError(name, error);
    // The folder is in place; its settings follow, or the folder goes again.
    try {
        auth::AccountStore accounts(call.Context().Db(), auth::ConfFolder(call.Context().Layout().root));
        std::vector<std::string> missing;
        // All restored settings are applied within one Update of the account store; ApplySettings
        // returns the accounts whose access rules it left out, and these are only logged.
        accounts.Update([&] { missing = backup::ApplySettings(call.Context().Db(), accounts, name, restored.settings); });
        for (const auto& account : missing) {
            call.Context().Logger().Write("Restored repository '" + name + "': the access rules of '" + account +
                                          "' were left out; the account does not exist on this server.");
        }
    } catch (...) {
        try {
            // The placed folder is moved back into a "deleting" work folder; a ProviderError from
            // this is dropped, and the original exception is rethrown.
            WorkFolder(root, "deleting").MoveIn(name);
        } catch (const ProviderError&) {
            // The first failure is the one to report.
        }
        throw;
    }
    Object keys = call.Spawn("Tessaro_Repository");
    keys.Put("Name", Value::String(name));
    // The result is built by whatever Get handler is registered for Tessaro_Repository in this
    // table; with no such handler, or when it finds nothing, no ReturnValue is set.
    const auto* entry = table.Find("Tessaro_Repository");
    const auto repository = entry && entry->get ? entry->get(call, keys) : std::nullopt;
    if (repository) call.SetReturnValue(Value::EmbeddedObject(*repository));
}

} // namespace

void RegisterBackups(Registrar& registrar) {
    HandlerTable& table = registrar.Tessaro();
    table.Class("Tessaro_Repository")
        .Method("BackupRepository", BackupRepository)
        .Method("ExtractRepositoryBackup", ExtractRepositoryBackup)
        .Method("RestoreRepository", [&table](MethodCall& call) { RestoreRepository(call, table); });
    table.Class("Tessaro_RepositoryBackup").Method("GetBackup", GetBackup);
}

} // namespace provider
