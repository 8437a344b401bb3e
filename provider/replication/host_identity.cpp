/*
 * Gets Kerberos credentials for this server's host principal from a keytab, for replication
 * authenticated by Active Directory. HostKeytab chooses the keytab path. OpenKeytab opens it
 * through a checked descriptor, reads it through /proc/self/fd, and picks the host/<name>
 * principal that best matches this computer's names. AcquireHostCredential keeps a ticket-granting
 * ticket in a file cache under the run folder. It reuses that ticket while it was got from the
 * same keytab and is not close to expiry, and otherwise asks the realm again and replaces the
 * cache atomically. AcquireServiceTicket uses that cache to get the master's HTTP ticket, and
 * TicketFailure turns realm refusals into administrator messages.
 */
#include "provider/replication/host_identity.h"

#include "platform/base/hresult.h"
#include "platform/registry/registry.h"
#include "provider/core/folder_handle.h"
#include "provider/core/provider_error.h"
#include "provider/replication/replication_access.h"

#include <krb5/krb5.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <random>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provider::replication {

namespace fs = std::filesystem;

namespace {

// 11 marks a keytab or ticket that exists but cannot be used. 14 marks a missing keytab or a
// keytab without any host principal.
constexpr std::uint32_t kReasonIdentity = 11;
constexpr std::uint32_t kReasonNoIdentity = 14;
// The most time before expiry at which a cached ticket is renewed. Shorter tickets use a quarter
// of their lifetime instead; see AcquireHostCredential.
constexpr std::chrono::minutes kLongestRenewMargin{10};

// One libkrb5 context with its objects, freed in order.
class Krb5 {
public:
    // On failure `context_` is reset to null before throwing, because the destructor does not run
    // for a constructor that throws.
    Krb5() {
        if (const krb5_error_code code = krb5_init_context(&context_); code != 0) {
            context_ = nullptr;
            throw ProviderError(WBEM_E_FAILED, "The Kerberos library cannot be used on this server.",
                                "krb5_init_context failed with code " + std::to_string(code) + ".", kReasonIdentity);
        }
    }
    // Principals are freed first, then the keytab, and the context last, because every other
    // object needs the context to be freed.
    ~Krb5() {
        for (krb5_principal principal : principals_) krb5_free_principal(context_, principal);
        if (keytab_) krb5_kt_close(context_, keytab_);
        krb5_free_context(context_);
    }
    Krb5(const Krb5&) = delete;
    Krb5& operator=(const Krb5&) = delete;

    krb5_context Get() const { return context_; }
    // Falls back to "Kerberos error <code>" when the library has no text for the code.
    std::string Message(krb5_error_code code) const {
        const char* text = krb5_get_error_message(context_, code);
        std::string message = text ? text : "Kerberos error " + std::to_string(code);
        krb5_free_error_message(context_, text);
        return message;
    }
    // Returns an empty string when the principal cannot be turned into text.
    std::string Name(krb5_const_principal principal) const {
        char* text = nullptr;
        if (krb5_unparse_name(context_, principal, &text) != 0) return {};
        std::string name = text;
        krb5_free_unparsed_name(context_, text);
        return name;
    }
    // Takes ownership: the principal is freed by the destructor, so callers must not free it
    // themselves.
    krb5_principal Keep(krb5_principal principal) {
        principals_.push_back(principal);
        return principal;
    }
    // Public so that OpenKeytab can resolve into it. The destructor closes it when it is set.
    krb5_keytab keytab_ = nullptr;

private:
    krb5_context context_ = nullptr;
    std::vector<krb5_principal> principals_;
};

// Owns a file descriptor and closes it when destroyed. Negative values are held but never closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Lowercases byte by byte, through unsigned char, so non-ASCII bytes are passed to tolower safely.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// This computer's names: its host name and, where the resolver knows it, its canonical name.
std::vector<std::string> OwnHostNames() {
    char name[256] = {};
    // One byte is held back and the buffer starts zeroed, so the name is always NUL-terminated
    // even if it is truncated.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    std::vector<std::string> names{Lower(name)};
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    // Resolver failure is not an error: the list then holds only the host name.
    if (::getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
        if (found->ai_canonname) names.push_back(Lower(found->ai_canonname));
        ::freeaddrinfo(found);
    }
    return names;
}

// Opens the host keytab after checking that only its owner (root or this process's account) can
// read or change it. The descriptor is what is used afterwards: the name is never opened again.
int OpenSafeKeytab(const fs::path& keytab) {
    // O_NONBLOCK keeps open from waiting if the path names a FIFO. O_NOFOLLOW refuses a symlink.
    const int fd = ::open(keytab.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        // A missing keytab means this server has no host identity (reason 14). Any other open
        // failure is reason 11.
        if (error == ENOENT) {
            throw ProviderError(WBEM_E_FAILED,
                                "This server has no Kerberos host keytab ('" + keytab.string() +
                                    "'): replication authenticated by Active Directory needs the keys of its host "
                                    "principal.",
                                "No Kerberos host keytab at '" + keytab.string() + "': " + DescribeErrno(error),
                                kReasonNoIdentity);
        }
        throw ProviderError(WBEM_E_FAILED, "The Kerberos host keytab '" + keytab.string() + "' cannot be read.",
                            DescribeErrno(error), kReasonIdentity);
    }
    Descriptor guard(fd);
    struct stat info {};
    // The checks run on the opened descriptor through fstat, so a rename between check and use
    // cannot swap the file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw ProviderError(WBEM_E_FAILED, "The Kerberos host keytab '" + keytab.string() + "' is not a regular file.",
                            {}, kReasonIdentity);
    }
    // The keytab is accepted when it is owned by root or by the effective user and has no group or
    // other permission bits. For example, 0600 passes and 0640 fails.
    if ((info.st_uid != 0 && info.st_uid != ::geteuid()) || (info.st_mode & 077) != 0) {
        throw ProviderError(WBEM_E_FAILED,
                            "The Kerberos host keytab '" + keytab.string() +
                                "' is not safe: it must belong to root and be readable by its owner only (mode 0600).",
                            {}, kReasonIdentity);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Blocking mode is restored for ordinary reads. The duplicate is returned and the guarded
    // original is closed; a failed dup gives -1, which OpenKeytab checks.
    return ::dup(fd);
}

// `fd` must stay open while the keytab is used, because libkrb5 reads it through
// /proc/self/fd/<fd>. `principal` is owned by the Krb5 object.
struct OpenedKeytab {
    std::unique_ptr<Descriptor> fd;
    krb5_principal principal = nullptr;
    /// Which keytab this is (device, inode, size, modification time): a ticket got from another
    /// one is not kept.
    std::string signature;
};

// Returns "device:inode:size:seconds.nanoseconds" for the open file, or an empty string when fstat
// fails.
std::string Signature(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' + std::to_string(info.st_size) + ':' +
           std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec);
}

// Reads at most 256 bytes in one read, which is enough for a signature. It returns an empty string
// when the file is missing, is a symlink, or is empty.
std::string ReadSmall(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[256];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

// Resolves the keytab (through its open descriptor) into `krb` and finds the host principal.
OpenedKeytab OpenKeytab(Krb5& krb, const fs::path& keytab) {
    OpenedKeytab opened;
    opened.fd = std::make_unique<Descriptor>(OpenSafeKeytab(keytab));
    if (opened.fd->Get() < 0) {
        throw ProviderError(WBEM_E_FAILED, "The Kerberos host keytab '" + keytab.string() + "' cannot be read.",
                            DescribeErrno(errno), kReasonIdentity);
    }
    opened.signature = Signature(opened.fd->Get());
    // Naming the descriptor rather than the original path makes libkrb5 read exactly the file that
    // was checked.
    const std::string name = "FILE:/proc/self/fd/" + std::to_string(opened.fd->Get());
    if (const krb5_error_code code = krb5_kt_resolve(krb.Get(), name.c_str(), &krb.keytab_); code != 0) {
        throw ProviderError(WBEM_E_FAILED, "The Kerberos host keytab '" + keytab.string() + "' cannot be read.",
                            krb.Message(code), kReasonIdentity);
    }
    krb5_kt_cursor cursor{};
    if (const krb5_error_code code = krb5_kt_start_seq_get(krb.Get(), krb.keytab_, &cursor); code != 0) {
        throw ProviderError(WBEM_E_FAILED, "The Kerberos host keytab '" + keytab.string() + "' cannot be read.",
                            krb.Message(code), kReasonIdentity);
    }
    const std::vector<std::string> ownNames = OwnHostNames();
    krb5_principal first = nullptr, own = nullptr;
    krb5_keytab_entry entry{};
    while (krb5_kt_next_entry(krb.Get(), krb.keytab_, &entry, &cursor) == 0) {
        const krb5_principal p = entry.principal;
        // Only two-part principals whose first part is "host", compared case-insensitively, are
        // considered.
        if (p->length == 2 && p->data[0].length == 4 && ::strncasecmp(p->data[0].data, "host", 4) == 0) {
            // This computer's when the names agree, or their first labels where one of them is short.
            const std::string host = Lower(std::string(p->data[1].data, p->data[1].length));
            const auto firstLabel = [](const std::string& name) { return name.substr(0, name.find('.')); };
            const bool isOwn = std::any_of(ownNames.begin(), ownNames.end(), [&](const std::string& name) {
                const bool eitherShort = name.find('.') == std::string::npos || host.find('.') == std::string::npos;
                // A fully qualified name and a short name match on their first labels. For
                // example, own name "build7" matches host/build7.corp.example. Two different fully
                // qualified names, such as build7.a.example and build7.b.example, must match in
                // full.
                return name == host || (eitherShort && firstLabel(name) == firstLabel(host));
            });
            if (!first) krb5_copy_principal(krb.Get(), p, &first);
            if (isOwn && !own) krb5_copy_principal(krb.Get(), p, &own);
        }
        krb5_free_keytab_entry_contents(krb.Get(), &entry);
    }
    krb5_kt_end_seq_get(krb.Get(), krb.keytab_, &cursor);
    // Both copies are handed to `krb`, so they are freed together with the context.
    if (first) krb.Keep(first);
    if (own) krb.Keep(own);
    // A principal for this computer wins. Otherwise the first host principal in the keytab is
    // used.
    opened.principal = own ? own : first;
    if (!opened.principal) {
        throw ProviderError(WBEM_E_FAILED,
                            "The Kerberos host keytab '" + keytab.string() +
                                "' holds no key of a host principal (host/<name>@REALM).",
                            {}, kReasonNoIdentity);
    }
    return opened;
}

// What the realm's refusal means for an administrator; `ticket` says which ticket was asked for.
ProviderError TicketFailure(const Krb5& krb, krb5_error_code code, const std::string& ticket) {
    std::string why;
    // Unreachable or unknown realms, unknown principals, wrong keys, clock skew and revoked
    // principals get their own wording. Any other code gets a generic phrase. The library's own
    // message always goes into the details.
    switch (code) {
    case KRB5_KDC_UNREACH:
    case KRB5_REALM_CANT_RESOLVE:
    case KRB5_REALM_UNKNOWN:
        why = "the realm's Kerberos server (KDC) does not answer";
        break;
    case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN:
        why = "the Kerberos realm does not know this host principal";
        break;
    case KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN:
        why = "the Kerberos realm does not know the master's web service principal";
        break;
    case KRB5KDC_ERR_PREAUTH_FAILED:
    case KRB5KRB_AP_ERR_BAD_INTEGRITY:
    case KRB5_KT_NOTFOUND:
    case KRB5_KT_KVNONOTFOUND:
    case KRB5_PREAUTH_FAILED:
        why = "the host keytab's key is not the one the Kerberos realm has (a keytab of another host, or an old key)";
        break;
    case KRB5KRB_AP_ERR_SKEW:
        why = "this server's clock differs too much from the Kerberos server's";
        break;
    case KRB5KDC_ERR_CLIENT_REVOKED:
        why = "the Kerberos realm has disabled this host principal";
        break;
    default:
        why = "the Kerberos realm refused";
        break;
    }
    return ProviderError(WBEM_E_FAILED, "This server cannot get " + ticket + ": " + why + ".", krb.Message(code),
                         kReasonIdentity);
}

fs::path CacheFolder(const RootLayout& layout) { return layout.runFolder / "halyx-krb5"; }

// When the ticket-granting ticket in `cache` is for `principal`: its end time.
std::optional<std::pair<krb5_timestamp, krb5_timestamp>> CachedTicket(Krb5& krb, const fs::path& cache,
                                                                      krb5_principal principal) {
    krb5_ccache ccache = nullptr;
    const std::string name = "FILE:" + cache.string();
    // If the cache cannot be resolved, or belongs to another principal, or holds no
    // krbtgt/REALM@REALM ticket, the result is empty and the caller asks the realm again.
    if (krb5_cc_resolve(krb.Get(), name.c_str(), &ccache) != 0) return std::nullopt;
    std::optional<std::pair<krb5_timestamp, krb5_timestamp>> times;
    krb5_principal owner = nullptr;
    if (krb5_cc_get_principal(krb.Get(), ccache, &owner) == 0) {
        if (krb5_principal_compare(krb.Get(), owner, principal)) {
            krb5_principal server = nullptr;
            const krb5_data& realm = principal->realm;
            // Builds the local realm's ticket-granting service principal, krbtgt/REALM@REALM, in
            // the principal's own realm.
            if (krb5_build_principal_ext(krb.Get(), &server, realm.length, realm.data, KRB5_TGS_NAME_SIZE,
                                         KRB5_TGS_NAME, realm.length, realm.data, 0) == 0) {
                krb5_creds match{}, found{};
                match.client = owner;
                match.server = server;
                if (krb5_cc_retrieve_cred(krb.Get(), ccache, 0, &match, &found) == 0) {
                    // The pair is (start time, or the authentication time when no start time is
                    // set; end time).
                    times.emplace(found.times.starttime ? found.times.starttime : found.times.authtime,
                                  found.times.endtime);
                    krb5_free_cred_contents(krb.Get(), &found);
                }
                krb5_free_principal(krb.Get(), server);
            }
        }
        krb5_free_principal(krb.Get(), owner);
    }
    krb5_cc_close(krb.Get(), ccache);
    return times;
}

} // namespace

fs::path HostKeytab(const RootLayout& layout) {
    using namespace platform::registry;
    Key key;
    std::string named;
    // The registry value is used only when it is non-empty and an absolute path. Otherwise the
    // keytab is <root>/conf/host.keytab.
    if (Key::Open(Hive::LocalMachine, kHalyxServiceKey, Access::Read, key) == ERROR_SUCCESS &&
        key.GetString("HostKeytab", named) == ERROR_SUCCESS && !named.empty() && fs::path(named).is_absolute()) {
        return named;
    }
    return layout.root / "conf" / "host.keytab";
}

fs::path ListenerKeytab(const RootLayout& layout) { return layout.root / "conf" / "http.keytab"; }

std::optional<fs::path> UsableListenerKeytab(const RootLayout& layout) {
    const fs::path keytab = ListenerKeytab(layout);
    struct stat info {};
    // lstat makes a symlink fail the regular-file test. Any permission for others, or write for
    // group, rejects the file. For example, 0640 passes, while 0644 and 0660 fail.
    if (::lstat(keytab.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 007) != 0 ||
        (info.st_mode & 020) != 0) {
        return std::nullopt;
    }
    return keytab;
}

// Opens the keytab only to report which principal AcquireHostCredential would use.
std::string HostPrincipal(const RootLayout& layout) {
    Krb5 krb;
    const OpenedKeytab keytab = OpenKeytab(krb, HostKeytab(layout));
    return krb.Name(keytab.principal);
}

HostCredential AcquireHostCredential(const RootLayout& layout) {
    // The mutex serialises callers within this process only, so two threads never refresh the same
    // cache at once.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    Krb5 krb;
    const fs::path keytabPath = HostKeytab(layout);
    const OpenedKeytab keytab = OpenKeytab(krb, keytabPath);
    HostCredential credential;
    credential.principal = krb.Name(keytab.principal);
    const fs::path folder = CacheFolder(layout);
    const fs::path cache = folder / "host.ccache";
    const fs::path cacheSource = folder / "host.ccache.keytab";
    credential.ccache = "FILE:" + cache.string();

    const auto now = static_cast<krb5_timestamp>(std::time(nullptr));
    // The cached ticket is considered only when the recorded signature matches the keytab just
    // opened. A replaced keytab has a new inode or modification time, which forces a new ticket.
    const auto times =
        ReadSmall(cacheSource) == keytab.signature ? CachedTicket(krb, cache, keytab.principal) : std::nullopt;
    if (times) {
        const auto lifetime = static_cast<std::int64_t>(times->second) - times->first;
        // margin = min(lifetime / 4, 600 s). For a 10-hour ticket, min(9000, 600) = 600, so it is
        // renewed when fewer than 10 minutes remain. For a 20-minute ticket, min(300, 600) = 300,
        // so it is renewed at 5 minutes.
        const std::int64_t margin = std::min<std::int64_t>(lifetime / 4, kLongestRenewMargin.count() * 60);
        if (static_cast<std::int64_t>(times->second) - now > margin) {
            credential.expires = std::chrono::system_clock::from_time_t(times->second);
            return credential;
        }
    }

    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ProviderError(WBEM_E_FAILED, "The folder '" + folder.string() + "' cannot be made.", DescribeErrno(errno),
                            kReasonIdentity);
    }
    struct stat info {};
    // lstat and the owner check reject a symlink or a folder made by another account. chmod then
    // narrows a folder that already existed with wider permissions.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        throw ProviderError(WBEM_E_FAILED, "The folder '" + folder.string() + "' is not this server's own.", {},
                            kReasonIdentity);
    }
    ::chmod(folder.c_str(), 0700);

    krb5_get_init_creds_opt* options = nullptr;
    krb5_get_init_creds_opt_alloc(krb.Get(), &options);
    krb5_creds creds{};
    // Passing 0 as the start time asks for a ticket starting now. The keys come from the
    // descriptor-backed keytab resolved in OpenKeytab.
    const krb5_error_code code =
        krb5_get_init_creds_keytab(krb.Get(), &creds, keytab.principal, krb.keytab_, 0, nullptr, options);
    krb5_get_init_creds_opt_free(krb.Get(), options);
    if (code != 0) {
        throw TicketFailure(krb, code, "a Kerberos ticket for its host principal '" + credential.principal + "'");
    }

    const fs::path temporary =
        folder / (".host.ccache." + std::to_string(::getpid()) + "." + std::to_string(std::random_device{}()));
    const std::string temporaryName = "FILE:" + temporary.string();
    krb5_ccache ccache = nullptr;
    krb5_error_code stored = krb5_cc_resolve(krb.Get(), temporaryName.c_str(), &ccache);
    if (stored == 0) stored = krb5_cc_initialize(krb.Get(), ccache, keytab.principal);
    if (stored == 0) stored = krb5_cc_store_cred(krb.Get(), ccache, &creds);
    if (ccache) krb5_cc_close(krb.Get(), ccache);
    const krb5_timestamp expires = creds.times.endtime;
    krb5_free_cred_contents(krb.Get(), &creds);
    if (stored != 0 || ::rename(temporary.c_str(), cache.c_str()) != 0) {
        // The reason is the Kerberos message when storing failed, and errno when the rename
        // failed.
        const std::string reason = stored ? krb.Message(stored) : DescribeErrno(errno);
        ::unlink(temporary.c_str());
        throw ProviderError(WBEM_E_FAILED, "The Kerberos ticket of this server cannot be kept in '" + cache.string() + "'.",
                            reason, kReasonIdentity);
    }
    // Written after the cache: a reader that sees the old one asks the realm once more.
    const fs::path sourceTemporary = temporary.string() + ".keytab";
    // O_EXCL with the unique name means an existing file is never reused. Failure here is not
    // reported: without a matching signature, the next call just asks the realm again.
    const int fd = ::open(sourceTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool written = ::write(fd, keytab.signature.data(), keytab.signature.size()) ==
                             static_cast<ssize_t>(keytab.signature.size());
        ::close(fd);
        if (!written || ::rename(sourceTemporary.c_str(), cacheSource.c_str()) != 0) ::unlink(sourceTemporary.c_str());
    }
    credential.expires = std::chrono::system_clock::from_time_t(expires);
    return credential;
}

// Gets the master's HTTP/<host> ticket using the ticket-granting ticket in the credential's cache.
// krb5_get_credentials stores the new ticket in that cache, and nothing is returned. A missing
// cache or principal is reported through TicketFailure.
void AcquireServiceTicket(const HostCredential& credential, const std::string& host) {
    Krb5 krb;
    krb5_principal service = nullptr;
    // KRB5_NT_SRV_HST lets libkrb5 turn the host into a service principal following its
    // configuration.
    if (const krb5_error_code code =
            krb5_sname_to_principal(krb.Get(), host.c_str(), "HTTP", KRB5_NT_SRV_HST, &service);
        code != 0) {
        throw TicketFailure(krb, code, "a Kerberos ticket for the master's web service on '" + host + "'");
    }
    krb.Keep(service);
    krb5_ccache ccache = nullptr;
    krb5_error_code code = krb5_cc_resolve(krb.Get(), credential.ccache.c_str(), &ccache);
    krb5_principal client = nullptr;
    if (code == 0) code = krb5_cc_get_principal(krb.Get(), ccache, &client);
    if (code == 0) {
        krb.Keep(client);
        krb5_creds wanted{};
        wanted.client = client;
        wanted.server = service;
        krb5_creds* got = nullptr;
        code = krb5_get_credentials(krb.Get(), 0, ccache, &wanted, &got);
        if (got) krb5_free_creds(krb.Get(), got);
    }
    if (ccache) krb5_cc_close(krb.Get(), ccache);
    if (code != 0) {
        throw TicketFailure(krb, code, "a Kerberos ticket for the master's web service '" + krb.Name(service) + "'");
    }
}

// Turns a computer account name such as "BUILD7$" into "build7". It returns an empty string when
// there is no trailing '$' or nothing before it. It also returns empty when other characters than
// letters, digits, '-', '.' and '_' appear, or when the name starts or ends with a dot or contains
// "..".
std::string PartnerHostName(const std::string& accountName) {
    if (accountName.size() < 2 || accountName.back() != '$') return {};
    const std::string host = Lower(accountName.substr(0, accountName.size() - 1));
    const bool plain = std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_';
    });
    if (!plain || host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos) return {};
    return host;
}

} // namespace provider::replication
