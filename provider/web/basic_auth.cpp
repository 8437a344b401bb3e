#include "provider/web/basic_auth.h"

#include "provider/core/install.h"
#include "provider/httpd_module/authn_module_path.h"
#include "provider/web/web_settings.h"

#include <system_error>

namespace provider {

namespace {

// Our authentication providers cache positive verdicts (see provider/httpd_module); an
// installed copy wins over the one this tree built.
std::filesystem::path AuthnModule() { return platform::FindShippedFile("mod_authn_tessaro.so", kAuthnModulePath); }

} // namespace

BasicAuthConfig BasicAuth(const WebSettings& settings, const std::filesystem::path& passwordFile,
                          const std::filesystem::path& checkerSocket) {
    BasicAuthConfig config;
    // An absolute module path: the modules folder / file then yields it unchanged.
    config.modules = {{"auth_basic_module", "mod_auth_basic.so"},
                      {"authz_user_module", "mod_authz_user.so"},
                      {"authn_tessaro_module", AuthnModule().string()}};
    config.directives = "AuthType Basic\nAuthName \"Tessaro Server\"\n";
    if (settings.authType == kAuthSystemAccounts) {
        config.directives += "AuthBasicProvider tessaro-system\nAuthTessaroCheckerSocket \"" + checkerSocket.string() +
                             "\"\n";
    } else {
        config.directives += "AuthBasicProvider tessaro\nAuthTessaroUserFile \"" + passwordFile.string() + "\"\n";
    }
    config.directives += "AuthTessaroCacheTimeout 60\nRequire valid-user\n";
    return config;
}

} // namespace provider
