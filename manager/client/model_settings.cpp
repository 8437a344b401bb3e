/*
 * Server-wide settings of the model. Reads forward to the current server, and each write notifies
 * listeners with OnServerSettingsChanged once the server call has returned. The two folder setters
 * return a status code and notify only when that code equals kFolderSet.
 */
#include "manager/client/model.h"

namespace {

// A plain function that every setter passes to Notify, so all of them raise the same event.
void SettingsChanged(IcModelEvents& listener) { listener.OnServerSettingsChanged(); }

} // namespace

RemoteServerSettings CModel::GetServerSettings() { return GetServer().GetServerSettings(); }

RemoteServerStatus CModel::GetServerStatus() { return GetServer().GetServerStatus(); }

std::uint32_t CModel::GetServerServiceState() { return GetServer().GetServerServiceState(); }

void CModel::SetAuthenticationOptions(bool windows, bool basic, bool integrated, bool upn) {
    GetServer().SetAuthenticationOptions(windows, basic, integrated, upn);
    // If the server call throws, Notify is never reached and the exception goes to the caller with
    // no event.
    Notify(SettingsChanged);
}

void CModel::SetNetworkOptions(bool secure, std::uint32_t port, bool selected,
                               const std::vector<std::string>& addresses, bool redirect) {
    GetServer().SetNetworkOptions(secure, port, selected, addresses, redirect);
    Notify(SettingsChanged);
}

void CModel::SetLoggingOptions(bool access, bool operational) {
    GetServer().SetLoggingOptions(access, operational);
    Notify(SettingsChanged);
}

void CModel::SetPerformanceOptions(std::uint32_t cacheSize, bool compression) {
    GetServer().SetPerformanceOptions(cacheSize, compression);
    Notify(SettingsChanged);
}

void CModel::SetSSLOptions(std::uint32_t level) {
    GetServer().SetSSLOptions(level);
    Notify(SettingsChanged);
}

void CModel::SetWebInterfaceOptions(bool redirect) {
    GetServer().SetWebInterfaceOptions(redirect);
    Notify(SettingsChanged);
}

void CModel::SetServerName(bool useCustom, const std::string& name) {
    GetServer().SetServerName(useCustom, name);
    Notify(SettingsChanged);
}

std::uint32_t CModel::SetRepositoriesRoot(const std::string& path, bool adjust, bool force) {
    const std::uint32_t result = GetServer().SetRepositoriesRoot(path, adjust, force);
    // Any result other than kFolderSet is returned to the caller with no event; adjust and force
    // only travel to the server.
    if (result == kFolderSet) Notify(SettingsChanged);
    return result;
}

void CModel::SetRepositoriesURLPrefix(const std::string& prefix) {
    GetServer().SetRepositoriesURLPrefix(prefix);
    Notify(SettingsChanged);
}

std::uint32_t CModel::SetDefaultBackupDir(const std::string& path, bool force, bool skipCheck) {
    const std::uint32_t result = GetServer().SetDefaultBackupDir(path, force, skipCheck);
    // The same kFolderSet rule applies here; force and skipCheck affect only the server call.
    if (result == kFolderSet) Notify(SettingsChanged);
    return result;
}

std::vector<std::string> CModel::ListIPAddresses() { return GetServer().ListIPAddresses(); }
