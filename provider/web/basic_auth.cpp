#include "provider/web/basic_auth.h"

#include "provider/web/web_settings.h"

namespace provider {

BasicAuthConfig BasicAuth(const WebSettings& settings, const std::filesystem::path& passwordFile,
                          const std::string& pamService) {
    BasicAuthConfig config;
    config.modules = {{"auth_basic_module", "mod_auth_basic.so"}, {"authz_user_module", "mod_authz_user.so"}};
    config.directives = "AuthType Basic\nAuthName \"Tessaro Server\"\n";
    if (settings.authType == kAuthSystemAccounts) {
        config.modules.emplace_back("authnz_pam_module", "mod_authnz_pam.so");
        config.directives += "AuthBasicProvider PAM\nAuthPAMService " + pamService + "\n";
    } else {
        config.modules.emplace_back("authn_file_module", "mod_authn_file.so");
        config.directives += "AuthBasicProvider file\nAuthUserFile \"" + passwordFile.string() + "\"\n";
    }
    config.directives += "Require valid-user\n";
    return config;
}

} // namespace provider
