/*
 * Supports Kerberos (Negotiate) authentication for the web server through GSSAPI.
 * FindKeytabProblem opens the service keytab once, checks its ownership and mode, and acquires
 * accepting credentials for the HTTP service principal through that same descriptor;
 * CheckServiceKeytab turns any problem into a ProviderError. WithNegotiate combines the GSSAPI
 * directives with those of BasicAuth. CurrentAccountNaming, with DefaultRealm, tells how user
 * names reach the server, and ServedUserNames and LoginOfQualifiedName translate between logins
 * and the names it reports.
 */
#include "provider/web/kerberos_auth.h"

#include "platform/base/hresult.h"
#include "platform/base/win32_error.h"
#include "provider/core/provider_error.h"
#include "provider/web/setting_checks.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

/// An open file descriptor closed on scope exit.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// gss_display_status may return several messages for one code, and a non-zero context means more
// follow, so the loop joins them with "; ". The generic major text is used only when the
// mechanism's minor code gave nothing.
std::string GssMessage(OM_uint32 major, OM_uint32 minor) {
    std::string text;
    auto append = [&](OM_uint32 code, int type) {
        OM_uint32 context = 0, ignored = 0;
        do {
            gss_buffer_desc buffer = GSS_C_EMPTY_BUFFER;
            if (gss_display_status(&ignored, code, type, GSS_C_NO_OID, &context, &buffer) != GSS_S_COMPLETE) break;
            if (!text.empty()) text += "; ";
            text.append(static_cast<const char*>(buffer.value), buffer.length);
            gss_release_buffer(&ignored, &buffer);
        } while (context != 0);
    };
    // The mechanism's text says what is wrong (the generic one only that something is).
    if (minor != 0) append(minor, GSS_C_MECH_CODE);
    if (text.empty()) append(major, GSS_C_GSS_CODE);
    return text;
}

constexpr std::uint32_t kErrorNotFound = 1168;  // ERROR_NOT_FOUND: "Element not found."

std::string Principal(const std::string& serverName) { return "HTTP/" + serverName; }

} // namespace

// Only system account authentication with integrated authentication switched on offers Negotiate;
// every other setting leaves the Basic configuration unchanged.
bool OffersNegotiate(const WebSettings& settings) {
    return settings.authType == kAuthSystemAccounts && settings.authWindowsIntegrated;
}

std::string HttpServicePrincipal(const WebSettings& settings) { return Principal(settings.serverName); }

std::optional<KeytabProblem> FindKeytabProblem(const fs::path& keytab, const std::string& serverName) {
    const std::string shown = "The service keytab " + keytab.string();
    Fd file;
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, reported below. O_NONBLOCK keeps a FIFO
    // placed at the path from blocking the open.
    file.fd = ::open(keytab.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file.fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return KeytabProblem{ERROR_FILE_NOT_FOUND,
                                 shown + " does not exist. Integrated authentication needs the keys of " +
                                     Principal(serverName) + " there."};
        }
        if (error == ELOOP) {
            return KeytabProblem{ERROR_ACCESS_DENIED, shown + " is a symbolic link; put the keytab itself there."};
        }
        return KeytabProblem{ERROR_ACCESS_DENIED, shown + " cannot be read: " + std::strerror(error) + "."};
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return KeytabProblem{ERROR_ACCESS_DENIED, shown + " is not a file."};
    }
    // The keytab must belong to the effective user the check runs as.
    if (info.st_uid != ::geteuid()) {
        return KeytabProblem{ERROR_ACCESS_DENIED, shown + " belongs to user id " + std::to_string(info.st_uid) +
                                                      ", not to the server's account (user id " +
                                                      std::to_string(::geteuid()) + "); it is not used."};
    }
    // Group read is allowed, but group write or any access by others is refused. For example, 0600
    // and 0640 pass, while 0644 (others can read) and 0660 (group can write) fail.
    if ((info.st_mode & (S_IRWXO | S_IWGRP)) != 0) {
        return KeytabProblem{ERROR_ACCESS_DENIED,
                             shown + " can be read or changed by other accounts; it is not used. Make it readable by "
                                     "its owner only (chmod 600) and create a new key for " +
                                 Principal(serverName) + ", since the old one may be known."};
    }
    // The keytab is read through the descriptor checked above, so it cannot be swapped in between.
    const std::string store = "FILE:/proc/self/fd/" + std::to_string(file.fd);
    // A host-based service name "HTTP@server", imported below, stands for the principal
    // HTTP/server that Principal shows in messages.
    const std::string service = "HTTP@" + serverName;
    OM_uint32 minor = 0, ignored = 0;
    gss_buffer_desc nameBuffer{service.size(), const_cast<char*>(service.data())};
    gss_name_t name = GSS_C_NO_NAME;
    OM_uint32 major = gss_import_name(&minor, &nameBuffer, GSS_C_NT_HOSTBASED_SERVICE, &name);
    if (GSS_ERROR(major)) {
        return KeytabProblem{ERROR_INVALID_PARAMETER, "The service name " + Principal(serverName) +
                                                          " cannot be used: " + GssMessage(major, minor)};
    }
    gss_key_value_element_desc element{"keytab", store.c_str()};
    gss_key_value_set_desc elements{1, &element};
    gss_OID_set_desc mechanisms{1, const_cast<gss_OID>(gss_mech_krb5)};
    gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
    // Acquiring accepting krb5 credentials from exactly that keytab succeeds only if it holds a
    // key for the service. The credentials are released right away; only the outcome matters.
    major = gss_acquire_cred_from(&minor, name, GSS_C_INDEFINITE, &mechanisms, GSS_C_ACCEPT, &elements, &credentials,
                                  nullptr, nullptr);
    gss_release_name(&ignored, &name);
    if (credentials != GSS_C_NO_CREDENTIAL) gss_release_cred(&ignored, &credentials);
    if (GSS_ERROR(major)) {
        return KeytabProblem{kErrorNotFound, shown + " holds no usable key for " + Principal(serverName) +
                                                  " (a keytab of another host or service?): " +
                                                  GssMessage(major, minor)};
    }
    return std::nullopt;
}

// Throws only when Negotiate is offered and the keytab has a problem. The Win32 code of the
// problem becomes the HRESULT.
void CheckServiceKeytab(const WebSettings& settings, const fs::path& keytab) {
    if (!OffersNegotiate(settings)) return;
    if (const auto problem = FindKeytabProblem(keytab, settings.serverName)) {
        throw ProviderError(HResultFromWin32(problem->code), problem->text,
                            "Integrated authentication is on; nothing was changed.");
    }
}

// GssapiCredStore takes the path unquoted, so blanks are refused as well as what IsConfigSafe
// rejects.
BasicAuthConfig WithNegotiate(const WebSettings& settings, const fs::path& keytab, const BasicAuthConfig& basic) {
    if (!OffersNegotiate(settings)) return basic;
    if (!IsConfigSafe(keytab.string()) || keytab.string().find_first_of(" \t") != std::string::npos) {
        throw ProviderError(WBEM_E_INVALID_PARAMETER,
                            "The path '" + keytab.string() + "' contains characters the web server cannot use.");
    }
    std::string negotiate = "AuthType GSSAPI\nAuthName \"Tessaro Server\"\n";
    negotiate += "GssapiCredStore keytab:" + keytab.string() + "\n";
    negotiate += "GssapiAllowedMech krb5\nGssapiBasicAuth Off\n";
    // GssapiLocalName On reduces the authenticated principal to a local user name; with the UPN
    // format the full name with its realm is kept.
    negotiate += std::string("GssapiLocalName ") + (settings.useUpnFormat ? "Off" : "On") + "\n";
    negotiate += "Require valid-user\n";

    BasicAuthConfig config;
    config.modules = {{"auth_gssapi_module", "mod_auth_gssapi.so"}, {"authz_user_module", "mod_authz_user.so"}};
    // Without Basic alongside, the Basic modules and directives are dropped and only Negotiate
    // remains.
    if (!settings.authWindowsBasic) {
        config.directives = negotiate;
        return config;
    }
    // One location has one AuthType: requests with Basic credentials go to the Basic providers,
    // every other request to Negotiate, whose challenge then offers Basic too.
    config.modules.insert(config.modules.end(), basic.modules.begin(), basic.modules.end());
    config.modules.emplace_back("headers_module", "mod_headers.so");
    // Prefixes each line with two spaces. For example, "A\nB\n" gives "  A\n  B\n"; a last line
    // without '\n' still gets one.
    auto indented = [](const std::string& lines) {
        std::string text;
        std::size_t start = 0;
        while (start < lines.size()) {
            const std::size_t end = lines.find('\n', start);
            text += "  " + lines.substr(start, end - start) + "\n";
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return text;
    };
    // The Basic challenge header is added only to 401 responses, so a client that cannot do
    // Negotiate is still offered Basic.
    config.directives = "<If \"%{HTTP:Authorization} =~ /^Basic /i\">\n" + indented(basic.directives) + "</If>\n<Else>\n" +
                        indented(negotiate) +
                        "  Header always add WWW-Authenticate \"Basic realm=\\\"Tessaro Server\\\"\" "
                        "\"expr=%{REQUEST_STATUS} == 401\"\n</Else>\n";
    return config;
}

// Only a regular file owned by the effective user is touched. Its group is set to the workers' gid
// and its mode to 0640, which FindKeytabProblem still accepts. If changing the group fails, the
// mode is left as it was.
void ShareKeytabWithWorkers(const fs::path& keytab, gid_t gid) {
    Fd file;
    file.fd = ::open(keytab.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
    if (info.st_gid != gid && ::fchown(file.fd, static_cast<uid_t>(-1), gid) != 0) return;
    ::fchmod(file.fd, 0640);
}

// Returns the text after the last '@' of the canonical name, or an empty string if importing,
// canonicalising or displaying the name fails.
std::string DefaultRealm() {
    // A user name without a realm, canonicalised by Kerberos, gains the default realm.
    static const char kProbe[] = "tessaro";
    OM_uint32 minor = 0, ignored = 0;
    gss_buffer_desc buffer{sizeof kProbe - 1, const_cast<char*>(kProbe)};
    gss_name_t name = GSS_C_NO_NAME, canonical = GSS_C_NO_NAME;
    if (GSS_ERROR(gss_import_name(&minor, &buffer, GSS_C_NT_USER_NAME, &name))) return {};
    std::string realm;
    if (!GSS_ERROR(gss_canonicalize_name(&minor, name, gss_mech_krb5, &canonical))) {
        gss_buffer_desc shown = GSS_C_EMPTY_BUFFER;
        if (!GSS_ERROR(gss_display_name(&minor, canonical, &shown, nullptr))) {
            const std::string text(static_cast<const char*>(shown.value), shown.length);
            const std::size_t at = text.rfind('@');
            if (at != std::string::npos) realm = text.substr(at + 1);
            gss_release_buffer(&ignored, &shown);
        }
        gss_release_name(&ignored, &canonical);
    }
    gss_release_name(&ignored, &name);
    return realm;
}

// Stays at its defaults (no realm suffix) when the settings cannot be read, Negotiate is not
// offered, the UPN format is off, or no default realm is found. Short names are served too only
// when Basic is offered alongside.
AccountNaming CurrentAccountNaming() {
    AccountNaming naming;
    WebSettings settings;
    try {
        settings = ReadWebSettings();
    } catch (const ProviderError&) {
        return naming;
    }
    if (!OffersNegotiate(settings) || !settings.useUpnFormat) return naming;
    const std::string realm = DefaultRealm();
    if (realm.empty()) return naming;
    naming.realmSuffix = "@" + realm;
    naming.shortNames = settings.authWindowsBasic;
    return naming;
}

std::vector<std::string> ServedUserNames(const AccountNaming& naming, const std::string& login) {
    std::vector<std::string> names;
    if (naming.shortNames || naming.realmSuffix.empty()) names.push_back(login);
    if (!naming.realmSuffix.empty()) names.push_back(login + naming.realmSuffix);
    return names;
}

std::string LoginOfQualifiedName(const AccountNaming& naming, const std::string& name) {
    const std::string& suffix = naming.realmSuffix;
    // A name no longer than the suffix is returned unchanged, so "@EX.ORG" alone never becomes an
    // empty login.
    if (suffix.empty() || name.size() <= suffix.size()) return name;
    const std::size_t at = name.size() - suffix.size();
    return ::strcasecmp(name.c_str() + at, suffix.c_str()) == 0 ? name.substr(0, at) : name;
}

} // namespace provider
