#pragma once

// Integrated authentication of system accounts: the web server offers Negotiate (SPNEGO with
// Kerberos) through mod_auth_gssapi, with the server's HTTP service keytab $ROOT/conf/http.keytab
// (the administrator puts it there, owned by the provider's account and not readable by
// others), next to Basic when Windows basic authentication is on too.
//
// Names: with UseUPNFormat a ticket's user is known as "user@REALM" (its principal, as httpd puts
// it into REMOTE_USER); without it by its short name, the principal mapped to the local name by
// the server's Kerberos configuration (GssapiLocalName: the realm of the server's default realm
// stripped). A Basic login is always the short name, the system account's login. The
// authorization file names a system user in every form a request can bring: see
// ServedUserNames.

#include "provider/web/basic_auth.h"
#include "provider/web/web_settings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace provider {

/// True when the web server offers Negotiate: system accounts with integrated authentication.
bool OffersNegotiate(const WebSettings& settings);

/// "HTTP/<server name>": the principal whose key the keytab must hold.
std::string HttpServicePrincipal(const WebSettings& settings);

/// What is wrong with a service keytab: the Win32 code that becomes the service's ExitCode and
/// a text for the administrator.
struct KeytabProblem {
    std::uint32_t code = 0;
    std::string text;
};

/// Checks `keytab` for the server `serverName`: a regular file (not a symbolic link) owned by
/// the provider's account, not writable by its group and not readable by others, that holds a
/// key for HTTP/<serverName> of any realm. Nothing when it can be used.
std::optional<KeytabProblem> FindKeytabProblem(const std::filesystem::path& keytab, const std::string& serverName);

/// Throws ProviderError with the problem's text when the settings offer Negotiate and the keytab
/// cannot be used; nothing otherwise.
void CheckServiceKeytab(const WebSettings& settings, const std::filesystem::path& keytab);

/// The authentication of the repositories location: `basic` alone without Negotiate; with it,
/// Negotiate through mod_auth_gssapi, and when Windows basic is on too, `basic` for requests
/// that bring Basic credentials while the server's challenges offer both.
BasicAuthConfig WithNegotiate(const WebSettings& settings, const std::filesystem::path& keytab,
                              const BasicAuthConfig& basic);

/// Lets the web server's workers (group `gid`) read the keytab: its group becomes `gid` and its
/// mode 0640, changed through the open file. Never makes it readable by others. Best effort.
void ShareKeytabWithWorkers(const std::filesystem::path& keytab, gid_t gid);

/// The default realm of this computer's Kerberos configuration (KRB5_CONFIG or /etc/krb5.conf),
/// empty when it names none.
std::string DefaultRealm();

/// How the authorization file names a system user with login `login` under the stored settings:
/// the login itself, and "login@REALM" (the default realm) when Negotiate is offered with
/// UseUPNFormat; with UseUPNFormat and Basic off, only "login@REALM".
struct AccountNaming {
    std::string realmSuffix;  // "@REALM" or empty
    bool shortNames = true;
};
AccountNaming CurrentAccountNaming();
std::vector<std::string> ServedUserNames(const AccountNaming& naming, const std::string& login);

/// A name as the console may search for it: "user@REALM" of the default realm becomes "user"
/// when names carry the realm; anything else is returned unchanged.
std::string LoginOfQualifiedName(const AccountNaming& naming, const std::string& name);

} // namespace provider
