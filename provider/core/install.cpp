/*
 * Derives the provider's file layout from a root folder and performs installation. Install creates
 * the private folders, seeds the server configuration key in the registry, then opens the database
 * and records installation facts in a single transaction. A rerun keeps earlier settings: registry
 * values already present are left alone, and the installing user and install time are written only
 * when missing.
 */
#include "provider/core/install.h"

#include "platform/base/hresult.h"
#include "platform/base/system_root.h"
#include "platform/registry/registry.h"
#include "provider/core/database.h"
#include "provider/core/provider_error.h"
#include "provider/web/web_settings.h"

#include <cstdlib>
#include <ctime>
#include <system_error>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

// Computes paths only and touches nothing on disk. For example, root /srv/p gives the socket
// /srv/p/run/provider.sock and the repositories /srv/p/drive_c/Repositories.
RootLayout Layout(const fs::path& root) {
    RootLayout layout;
    layout.root = root;
    layout.database = root / "provider.db";
    layout.runFolder = root / "run";
    layout.socket = layout.runFolder / "provider.sock";
    layout.pidFile = layout.runFolder / "provider.pid";
    layout.lockFile = layout.runFolder / "provider.lock";
    layout.logFile = root / "logs" / "provider.log";
    layout.defaultDrive = root / "drive_c";
    layout.repositories = layout.defaultDrive / "Repositories";
    return layout;
}

bool HasDatabase(const fs::path& root) {
    std::error_code error;
    // The error_code overload makes a missing or unreadable file return false instead of throwing.
    return fs::is_regular_file(Layout(root).database, error);
}

uid_t DefaultInstallingUser() {
    const uid_t uid = ::getuid();
    if (uid == 0) {
        // Under sudo the real uid is 0, so SUDO_UID names the invoking user: a sudo by uid 1000
        // yields 1000. An unparsable value falls back to 0.
        if (const char* sudo = std::getenv("SUDO_UID"); sudo && *sudo) {
            try {
                return static_cast<uid_t>(std::stoul(sudo));
            } catch (const std::exception&) {
            }
        }
    }
    return uid;
}

fs::path HelperProgram(const char* name, const char* variable, const char* buildPath) {
    // The environment variable overrides the shipped file; an empty value counts as unset.
    if (const char* configured = std::getenv(variable); configured && *configured) return configured;
    return platform::FindShippedFile(name, buildPath);
}

namespace {

void MakeFolder(const fs::path& folder) {
    // The errno is mapped to Win32 and then to an HRESULT, and its text becomes the detail.
    if (const int error = platform::CreatePrivateFolders(folder); error != 0) {
        throw ProviderError(HResultFromWin32(platform::Win32ErrorFromErrno(error)),
                            "The folder '" + folder.string() + "' cannot be created.",
                            std::error_code(error, std::generic_category()).message());
    }
}

void WriteConfiguration(const fs::path& installDir) {
    using namespace platform::registry;
    Key key;
    // If creation fails, both loops below stop at once and the throw reports this error.
    std::uint32_t error = Key::Create(Hive::LocalMachine, kServerConfigurationKey, Access::ReadWrite, key);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::pair<const char*, std::string> values[] = {
        {"InstallDir", installDir.string()},
        {"RepositoriesRoot", kDefaultRepositoriesRoot},
        {"RepositoriesURLPrefix", kDefaultRepositoriesUrlPrefix},
        {"ServerName", host},
    };
    for (const auto& [name, value] : values) {
        if (error != ERROR_SUCCESS) break;
        Value existing;
        if (key.QueryValue(name, existing) == ERROR_SUCCESS) continue;
        error = key.SetString(name, value);
    }
    // The web service's network defaults: the standard ports for root, free high ports chosen
    // now for an ordinary user (who may not bind below 1024); plain HTTP until a certificate exists.
    const bool privileged = ::geteuid() == 0;
    const std::uint32_t plainPort = privileged ? 80 : FreeHighPort();
    std::uint32_t securePort = privileged ? 443 : FreeHighPort();
    // The two FreeHighPort calls may return the same port. If both give 50000, the secure port
    // becomes 50001; if both give 65535, it becomes 65534.
    if (securePort == plainPort) securePort = plainPort == 65535 ? plainPort - 1 : plainPort + 1;
    const std::pair<const char*, std::uint32_t> numbers[] = {
        {"UnsecurePort", plainPort}, {"SecurePort", securePort}, {"UseSecureConnection", 0},
        {"AuthType", kAuthSubversion}, {"ListenAllIPAddresses", 1}, {"UseCustomServerName", 0},
    };
    for (const auto& [name, value] : numbers) {
        if (error != ERROR_SUCCESS) break;
        Value existing;
        if (key.QueryValue(name, existing) == ERROR_SUCCESS) continue;
        error = key.SetDword(name, value);
    }
    // The first failure stops all further writes, and values written before it stay in place.
    if (error != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(error), "The server configuration cannot be written to the registry.",
                            std::string("HKEY_LOCAL_MACHINE\\") + kServerConfigurationKey + ": Win32 error " +
                                std::to_string(error));
    }
}

} // namespace

void Install(const fs::path& root, uid_t installingUser, const fs::path& installDir, const std::string& version) {
    const RootLayout layout = Layout(root);
    MakeFolder(root);
    MakeFolder(layout.runFolder);
    MakeFolder(layout.logFile.parent_path());
    MakeFolder(layout.repositories);
    WriteConfiguration(installDir);
    auto database = Database::Open(layout.database, true);
    // The three info writes are committed together.
    database->Transaction([&] {
        if (!database->Info(kInfoInstallingUser)) database->SetInfo(kInfoInstallingUser, std::to_string(installingUser));
        if (!database->Info(kInfoInstalledAt)) database->SetInfo(kInfoInstalledAt, std::to_string(std::time(nullptr)));
        // Unlike the two values above, the version is overwritten on every run.
        database->SetInfo(kInfoInstalledVersion, version);
    });
}

} // namespace provider
