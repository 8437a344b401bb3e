/*
 * Reads where repositories live and how they are addressed from the server configuration registry
 * key, and wraps the svn name checks so that a refused name becomes a WBEM invalid-parameter error
 * naming the parameter. Missing or unreadable registry values fall back to defaults rather than
 * failing.
 */
#include "provider/handlers/repository_settings.h"

#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/registry/registry.h"
#include "provider/core/install.h"
#include "provider/svn/names.h"

namespace provider {

namespace {

// Any registry failure, including an absent value, yields nullopt, so callers treat unreadable and
// missing alike.
std::optional<std::string> ReadString(const platform::registry::Key& key, const char* name) {
    std::string text;
    if (key.GetString(name, text) != ERROR_SUCCESS) return std::nullopt;
    return text;
}

std::optional<std::uint32_t> ReadDword(const platform::registry::Key& key, const char* name) {
    std::uint32_t number = 0;
    if (key.GetDword(name, number) != ERROR_SUCCESS) return std::nullopt;
    return number;
}

} // namespace

RepositoryServerSettings ReadRepositoryServerSettings(const Request& request) {
    return ReadRepositoryServerSettings(request.Context());
}

RepositoryServerSettings ReadRepositoryServerSettings(const ProviderContext& context) {
    using namespace platform::registry;
    RepositoryServerSettings settings;
    settings.rootDrivePath = kDefaultRepositoriesRoot;
    Key key;
    const bool open = Key::Open(Hive::LocalMachine, kServerConfigurationKey, Access::Read, key) == ERROR_SUCCESS;
    if (open) {
        // An empty configured root keeps the default drive path.
        if (auto root = ReadString(key, "RepositoriesRoot"); root && !root->empty()) settings.rootDrivePath = *root;
    }
    // When the drive path maps to no local folder, root falls back to the layout's repositories
    // folder while rootDrivePath still holds the configured text, so the two can disagree.
    if (auto local = platform::ToLocalPath(platform::CurrentDriveMap(), settings.rootDrivePath)) {
        settings.root = *local;
    } else {
        settings.root = context.Layout().repositories;
    }
    if (open) {
        const auto server = ReadString(key, "ServerName");
        const auto prefix = ReadString(key, "RepositoriesURLPrefix");
        const bool secure = ReadDword(key, "UseSecureConnection").value_or(0) != 0;
        // Which port value is read depends on the scheme chosen just above.
        const auto port = ReadDword(key, secure ? "SecurePort" : "UnsecurePort");
        if (server && !server->empty() && prefix && port) {
            std::string url = (secure ? "https://" : "http://") + *server;
            if (*port != (secure ? 443u : 80u)) url += ":" + std::to_string(*port);
            settings.urlBase = url + *prefix;
        }
    }
    return settings;
}

ProviderError InvalidValue(const std::string& parameter, const std::string& why) {
    return ProviderError(WBEM_E_INVALID_PARAMETER, why, "Parameter '" + parameter + "'.");
}

std::string CheckedRepositoryName(const std::string& parameter, const std::string& name) {
    if (const std::string why = svn::CheckRepositoryName(name); !why.empty()) throw InvalidValue(parameter, why);
    return name;
}

std::string CheckedNewRepositoryName(const std::string& parameter, const std::string& name) {
    if (const std::string why = svn::CheckNewRepositoryName(name); !why.empty()) throw InvalidValue(parameter, why);
    return name;
}

} // namespace provider
