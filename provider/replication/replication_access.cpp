/*
 * Builds the two files the web server reads for replication and keeps them in step with the
 * settings. ReadHalyxSettings takes the "halyxsvc" values from the registry; WriteAccessFile turns
 * them, the partner accounts and the enabled masters below the repositories folder into key=value
 * lines. WriteTrustBundle gathers PEM certificates from the trust folder and from the replication
 * certificate store. Both files are swapped in through ReplaceFile. ReplicationServingChanged
 * holds the web configuration mutex while it rewrites both files, and reloads a running web server
 * only when the bundle or the built configuration differs from what is installed.
 */
#include "provider/replication/replication_access.h"

#include "platform/accounts/accounts.h"
#include "platform/base/hresult.h"
#include "platform/registry/registry.h"
#include "provider/auth/replication_store.h"
#include "provider/certs/openssl_handles.h"
#include "provider/certs/replication_store.h"
#include "provider/certs/secure_files.h"
#include "provider/core/context.h"
#include "provider/core/folder_handle.h"
#include "provider/core/provider_error.h"
#include "provider/replication/host_identity.h"
#include "provider/replication/master_address.h"
#include "provider/services/service_names.h"
#include "provider/services/web_service.h"
#include "provider/svn/names.h"
#include "provider/svn/repository.h"
#include "provider/web/httpd_config.h"
#include "provider/web/kerberos_auth.h"
#include "provider/web/web_access.h"
#include "provider/web/web_settings.h"

#include <openssl/pem.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace provider::replication {

namespace fs = std::filesystem;

namespace {

// Trust-folder files above this size, or whose size cannot be read, are read as empty text and
// contribute no certificate.
constexpr std::uintmax_t kMaxTrustedFileSize = 1024 * 1024;

// Two lower-case digits per byte, high nibble first: {0x1f, 0xa0} gives "1fa0". This turns the
// registry's binary CertificateId into the record id the certificate store looks up.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// What the access file can carry as one item of a comma-separated list.
bool IsListable(const std::string& text) {
    // ',' separates list items and '=' separates a line's key from its value, so either would
    // split an item; control characters and DEL would break the line itself.
    return !text.empty() && std::none_of(text.begin(), text.end(), [](unsigned char c) {
        return c < 0x20 || c == 0x7f || c == ',' || c == '=';
    });
}

// Items that cannot be listed are dropped silently, so {"a", "b,c", "d"} gives "a,d" and an
// all-unlistable input gives an empty string.
std::string ListOf(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
        if (!IsListable(name)) continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    return list;
}

// The host names of the partner accounts `sids` stand for (host_identity.h), in order, once each.
std::vector<std::string> PartnerHosts(const std::vector<std::string>& sids) {
    // Text that does not parse as a SID, a failed lookup, an account that is not a user and an
    // empty host name are all skipped; a repeated host keeps its first position.
    std::vector<std::string> hosts;
    for (const std::string& text : sids) {
        const auto sid = platform::ParseSid(text);
        platform::AccountInfo info;
        if (!sid || platform::LookupAccountSid("", *sid, info) != ERROR_SUCCESS || info.use != platform::SidTypeUser) {
            continue;
        }
        const std::string host = PartnerHostName(info.name);
        if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
    }
    return hosts;
}

// Ordering compares the names only, which is all that sorting the list needs.
struct EnabledMaster {
    std::string name;
    std::vector<std::string> certificateNames;
    std::vector<std::string> hosts;
    bool operator<(const EnabledMaster& other) const { return name < other.name; }
};

// The master repositories below `folder` whose replication is enabled, with their certificate
// names and partner hosts.
std::vector<EnabledMaster> EnabledMasters(Database& db, const fs::path& folder) {
    std::vector<EnabledMaster> masters;
    auth::ReplicationStore store(db);
    std::error_code error;
    // The first iteration error ends the listing silently, so a missing folder yields no masters.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code statusError;
        // symlink_status keeps a link to a directory from being taken as a repository; a failed
        // status does not report a directory, so the entry is skipped.
        if (entry->symlink_status(statusError).type() != fs::file_type::directory) continue;
        // CheckRepositoryName accepts a name by returning an empty text; the name must also be
        // listable because it is the first item of its repository lines.
        if (!svn::CheckRepositoryName(name).empty() || !IsListable(name)) continue;
        const auto facts = svn::ReadFsfsFacts(entry->path());
        if (!facts || facts->role != svn::Role::Master) continue;
        const auth::ReplicationSettings settings = store.Get(name);
        if (settings.enabled) masters.push_back({name, settings.certificateNames, PartnerHosts(settings.accounts)});
    }
    // Sorted because directory order is not fixed, so the same settings always give the same file
    // text.
    std::sort(masters.begin(), masters.end());
    return masters;
}

// Replaces `target` with `content` (mode `mode`, and the group `group` when it is given): the
// web server's workers read the file at any moment and must see the old or the new content.
void ReplaceFile(const fs::path& target, const std::string& content, mode_t mode, std::optional<gid_t> group) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    // The temporary file sits in the target's own folder so the rename stays within one file
    // system; the pid and a random number keep concurrent writers apart.
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                                std::to_string(std::random_device{}()));
    // O_EXCL and O_NOFOLLOW refuse a file or link already at that name; 0600 holds until fchmod
    // sets the final mode.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    for (std::size_t done = 0; written && done < content.size();) {
        const ssize_t count = ::write(fd, content.data() + done, content.size() - done);
        // An interrupted write is retried; a zero or negative count ends the loop as a failure.
        if (count < 0 && errno == EINTR) continue;
        written = count > 0;
        if (written) done += static_cast<std::size_t>(count);
    }
    const int savedErrno = errno;
    // An owner of -1 leaves the owner unchanged and sets only the group.
    if (written && group && ::fchown(fd, static_cast<uid_t>(-1), *group) != 0) written = false;
    // fsync makes the data reach the disk before the name is switched to it.
    if (written) written = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    // rename replaces the target in one step, which gives readers the old or the new content and
    // never a mix.
    if (written) written = ::rename(temporary.c_str(), target.c_str()) == 0;
    // On any failed step the temporary file is removed and the errno description goes into the
    // thrown ProviderError.
    if (!written) {
        const std::string reason = DescribeErrno(errno ? errno : savedErrno);
        ::unlink(temporary.c_str());
        throw ProviderError(WBEM_E_FAILED, "The file '" + target.string() + "' cannot be written.", reason);
    }
}

// The PEM certificates in `text`; anything else in it is ignored.
std::vector<certs::CertificatePtr> CertificatesIn(const std::string& text) {
    std::vector<certs::CertificatePtr> certificates;
    const auto bio = certs::MemoryBioOver(text);
    // Reading stops at the first block that is not a certificate or at the end; each certificate
    // is owned by its CertificatePtr.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates.emplace_back(certificate);
    }
    // The read that ends the loop leaves errors on OpenSSL's queue; they are taken here so later
    // calls do not see them.
    certs::TakeOpenSslErrors();
    return certificates;
}

std::string ReadSmallFile(const fs::path& file) {
    std::error_code error;
    // file_size fails with the error set, and that case is also treated as too large.
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > kMaxTrustedFileSize || error) return {};
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both PEM files and DER store records are re-encoded to one PEM text, so the same certificate
// from two sources compares equal.
std::optional<std::string> PemOf(X509* certificate) {
    const auto out = certs::NewMemoryBio();
    if (PEM_write_bio_X509(out.get(), certificate) != 1) {
        certs::TakeOpenSslErrors();
        return std::nullopt;
    }
    return certs::MemoryBioText(out.get());
}

} // namespace

fs::path AccessFile(const RootLayout& layout) { return layout.root / "conf" / "replication-access"; }
fs::path TrustBundle(const RootLayout& layout) { return layout.root / "conf" / "tls" / "replication-trust.pem"; }
fs::path TrustFolder(const RootLayout& layout) { return layout.root / "conf" / "replication-trust"; }

// If the key cannot be opened, the defaults are returned; a value that cannot be read leaves its
// field at its default, and a Port outside 1 to 65535 keeps kDefaultReplicationPort.
HalyxSettings ReadHalyxSettings() {
    using namespace platform::registry;
    HalyxSettings settings;
    settings.replicationPort = kDefaultReplicationPort;
    Key key;
    if (Key::Open(Hive::LocalMachine, kHalyxServiceKey, Access::Read, key) != ERROR_SUCCESS) return settings;
    std::uint32_t enabled = 0;
    key.GetDword("EnableSchannel", enabled);
    settings.enableSchannel = enabled != 0;
    key.GetBinary("CertificateId", settings.certificateId);
    key.GetMultiString("SchannelReplicators", settings.schannelReplicators);
    key.GetMultiString("WinNTReplicators", settings.winntReplicators);
    std::uint32_t port = 0;
    if (key.GetDword("Port", port) == ERROR_SUCCESS && port >= 1 && port <= 65535) {
        settings.replicationPort = static_cast<std::uint16_t>(port);
    }
    return settings;
}

std::uint16_t ListenerPort() { return ReadHalyxSettings().replicationPort; }

// A certificate without a private key cannot serve the listener, so it counts as none; the PEM
// files are named by the record id with .crt and .key.
std::optional<ListenerCertificate> FindListenerCertificate(const RootLayout& layout) {
    const HalyxSettings settings = ReadHalyxSettings();
    if (settings.certificateId.empty()) return std::nullopt;
    const fs::path folder = certs::ReplicationCertificateStore::FolderOf(layout);
    const auto record = certs::ReplicationCertificateStore(folder).Find(Hex(settings.certificateId));
    if (!record || !record->hasPrivateKey) return std::nullopt;
    return ListenerCertificate{folder / (record->id + ".crt"), folder / (record->id + ".key")};
}

void WriteAccessFile(const RootLayout& layout, Database& db, const fs::path& repositoriesFolder) {
    const HalyxSettings settings = ReadHalyxSettings();
    // With realm hosts, the text reads for instance "schannel=1", "server=a,b", "realm=R",
    // "hosts=h1", then per master "repository=repo,cert1" and "repository-hosts=repo,h1".
    std::string text = "schannel=" + std::string(settings.enableSchannel ? "1" : "0") + "\n";
    text += "server=" + ListOf(settings.schannelReplicators) + "\n";
    // Hosts are admitted only by principals of this realm; without one, or without a partner
    // host, no host is.
    const std::string hosts = ListOf(PartnerHosts(settings.winntReplicators));
    // The realm is asked for only when there are partner hosts; an empty or unlistable realm drops
    // both the realm and hosts lines.
    const std::string realm = hosts.empty() ? std::string() : DefaultRealm();
    const bool hostsUsable = IsListable(realm);
    if (hostsUsable) text += "realm=" + realm + "\nhosts=" + hosts + "\n";
    for (const EnabledMaster& master : EnabledMasters(db, repositoriesFolder)) {
        text += "repository=" + master.name;
        if (const std::string list = ListOf(master.certificateNames); !list.empty()) text += "," + list;
        text += "\n";
        // Without realm and hosts lines, the masters get no repository-hosts lines either.
        if (!hostsUsable) continue;
        text += "repository-hosts=" + master.name;
        if (const std::string list = ListOf(master.hosts); !list.empty()) text += "," + list;
        text += "\n";
    }
    std::optional<gid_t> group;
    // Mode 0640 lets that group read the file; with no worker account the file keeps the group it
    // was created with.
    if (const auto account = WorkerAccount()) group = account->gid;
    ReplaceFile(AccessFile(layout), text, 0640, group);
}

bool WriteTrustBundle(const RootLayout& layout) {
    std::vector<std::string> texts;
    std::error_code error;
    std::vector<fs::path> files;
    // Iteration errors end the listing, and a missing folder contributes nothing; the paths are
    // sorted so certificates appear in file-name order.
    for (fs::directory_iterator entry(TrustFolder(layout), error), end; !error && entry != end; entry.increment(error)) {
        files.push_back(entry->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) texts.push_back(ReadSmallFile(file));

    std::string bundle;
    std::set<std::string> seen;
    // The first occurrence of a PEM text wins, so trust-folder certificates come before store
    // certificates and duplicates are written once.
    auto add = [&](X509* certificate) {
        const auto pem = PemOf(certificate);
        if (pem && seen.insert(*pem).second) bundle += *pem;
    };
    for (const auto& text : texts) {
        for (const auto& certificate : CertificatesIn(text)) add(certificate.get());
    }
    // Store records hold DER bytes; a record that does not decode is skipped, and its OpenSSL
    // errors are taken.
    for (const auto& record : certs::ReplicationCertificateStore(certs::ReplicationCertificateStore::FolderOf(layout)).List()) {
        const unsigned char* data = record.data.data();
        const certs::CertificatePtr certificate(d2i_X509(nullptr, &data, static_cast<long>(record.data.size())));
        if (certificate) add(certificate.get());
        certs::TakeOpenSslErrors();
    }
    // Nothing to trust: the old bundle is removed rather than left in place.
    if (bundle.empty()) {
        certs::RemoveFile(TrustBundle(layout));
        return false;
    }
    ReplaceFile(TrustBundle(layout), bundle, 0644, std::nullopt);
    return true;
}

void WriteServingFiles(const RootLayout& layout, Database& db, const fs::path& repositoriesFolder) {
    WriteAccessFile(layout, db, repositoriesFolder);
    WriteTrustBundle(layout);
}

void ReplicationServingChanged(const ProviderContext& context) {
    // The lock is held across both the rewrite and the reload, so no other configuration change
    // can interleave.
    std::lock_guard lock(WebConfigurationMutex());
    const RootLayout& layout = context.Layout();
    // Taken before the rewrite so that a change in trusted certificates can be detected
    // afterwards.
    const auto trustBefore = certs::ReadFileIfExists(TrustBundle(layout));
    const WebSettings settings = ReadWebSettings();
    WriteServingFiles(layout, context.Db(), WebSetup(context, settings).repositories);
    // For a stopped server the files are written and no reload is attempted.
    if (WebServiceStatus(context).state != kServiceRunning) return;
    // The module reads the access file as it changes; the server reloads only for a new
    // configuration (the listener, the slaves' locations) or new trusted certificates.
    const auto installed = certs::ReadFileIfExists(WebFiles(layout).config);
    // The reload is skipped only when the bundle is unchanged and the installed configuration
    // equals what would be built now.
    if (certs::ReadFileIfExists(TrustBundle(layout)) == trustBefore &&
        installed == BuildHttpdConfig(WebSetup(context, settings))) {
        return;
    }
    ReloadWebService(context);
}

} // namespace provider::replication
