#include "provider/web/basic_auth.h"

#include "provider/core/install.h"
#include "provider/httpd_module/authn_module_path.h"
#include "provider/web/web_settings.h"

#include <system_error>

namespace provider {

namespace {

// Our authentication provider caches positive bcrypt verdicts (see provider/httpd_module); an
// installed copy wins over the one this tree built.
std::filesystem::path AuthnModule() { return platform::FindShippedFile("mod_authn_tessaro.so", kAuthnModulePath); }

} // namespace

BasicAuthConfig BasicAuth(const WebSettings& settings, const std::filesystem::path& passwordFile,
                          const std::string& pamService) {
    BasicAuthConfig config;
    config.modules = {{"auth_basic_module", "mod_auth_basic.so"}, {"authz_user_module", "mod_authz_user.so"}};
    config.directives = "AuthType Basic\nAuthName \"Tessaro Server\"\n";
    if (settings.authType == kAuthSystemAccounts) {
        config.modules.emplace_back("authnz_pam_module", "mod_authnz_pam.so");
        config.directives += "AuthBasicProvider PAM\nAuthPAMService " + pamService + "\n";
    } else {
        // An absolute module path: the modules folder / file then yields it unchanged.
        config.modules.emplace_back("authn_tessaro_module", AuthnModule().string());
        config.directives += "AuthBasicProvider tessaro\nAuthTessaroUserFile \"" + passwordFile.string() +
                             "\"\nAuthTessaroCacheTimeout 60\n";
    }
    config.directives += "Require valid-user\n";
    return config;
}

} // namespace provider
