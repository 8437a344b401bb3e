/*
 * Turns this server's configured replication certificate and private key into a TLS client
 * identity that Subversion can use. PrepareClientIdentity reads the certificate identifier from
 * the registry and looks it up in the replication certificate store. It then reads that
 * certificate's PEM files and, under an exclusive file lock, keeps PEM and PKCS#12 copies with a
 * random password in a private folder under the run folder. The copies are made again only when
 * the certificate identifier, password or files no longer match the source. SvnConfigOptions and
 * SvnTrustArguments turn the result into svnsync settings, with or without mutual authentication.
 */
#include "provider/replication/client_identity.h"

#include "platform/base/hresult.h"
#include "platform/registry/registry.h"
#include "provider/certs/openssl_handles.h"
#include "provider/certs/replication_store.h"
#include "provider/certs/secure_files.h"
#include "provider/core/folder_handle.h"
#include "provider/core/provider_error.h"
#include "provider/replication/replication_access.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/file.h>

namespace provider::replication {

namespace fs = std::filesystem;

namespace {

constexpr char kHalyxSettingsKey[] = "SOFTWARE\\Tessaro\\Tessaro Server\\Services\\halyxsvc";
// ProbableReason codes: 11 when the certificate or key cannot be read or bundled, 14 when
// certificate replication is off or no certificate is configured or found.
constexpr std::uint32_t kReasonCertificateUnreadable = 11;
constexpr std::uint32_t kReasonNoCertificateReplication = 14;

// The files kept under the run folder; "certificate-id" names the certificate they were made from.
struct IdentityFiles {
    // Every path is derived from `folder`. `certificateId` records which store entry the other
    // files came from, and `lock` is the file that FolderLock locks.
    fs::path folder, certificate, key, pkcs12, password, certificateId, lock;
    explicit IdentityFiles(const RootLayout& layout)
        : folder(layout.runFolder / "replication-client"),
          certificate(folder / "client.crt"),
          key(folder / "client.key"),
          pkcs12(folder / "client.p12"),
          password(folder / "client.p12.password"),
          certificateId(folder / "certificate-id"),
          lock(folder / "lock") {}
};

// Each byte becomes two lowercase hex digits, high nibble first. For example, {0x3A, 0x05} gives
// "3a05", and an empty vector gives "".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The identifier of the certificate replication uses on this server.
std::string ConfiguredCertificateId() {
    using namespace platform::registry;
    // If the key cannot be opened, or a value is missing, `enabled` stays 0 and `id` stays empty,
    // so the checks below decide the error.
    Key key;
    std::uint32_t enabled = 0;
    std::vector<std::uint8_t> id;
    if (Key::Open(Hive::LocalMachine, kHalyxSettingsKey, Access::Read, key) == ERROR_SUCCESS) {
        key.GetDword("EnableSchannel", enabled);
        key.GetBinary("CertificateId", id);
    }
    // The "turned off" check comes first, so a server whose key cannot be opened reports that
    // replication is off rather than that no certificate exists.
    if (enabled == 0) {
        throw ProviderError(WBEM_E_FAILED, "Certificate-based replication is turned off on this server.", {},
                            kReasonNoCertificateReplication);
    }
    if (id.empty()) {
        throw ProviderError(WBEM_E_FAILED, "This server has no replication certificate.", {},
                            kReasonNoCertificateReplication);
    }
    // The binary identifier is returned as lowercase hex. The store lookup and the certificate
    // file names use this form.
    return Hex(id);
}

// Builds, without throwing, the reason-11 error that every read, parse and bundling failure in
// this file is reported as.
ProviderError Unreadable(const std::string& details) {
    return ProviderError(WBEM_E_FAILED, "This server's replication certificate or its private key cannot be read.",
                         details, kReasonCertificateUnreadable);
}

// 24 random bytes become a 48-character hex password. If the generator fails, the function throws
// instead of falling back to a weaker source.
std::string RandomPassword() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw Unreadable("No random password: " + certs::TakeOpenSslErrors());
    return Hex(std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));
}

// Parses both PEM texts and checks that the key matches the certificate. It then bundles them as
// PKCS#12 under `password`, with `name` as the friendly name, and returns the DER bytes.
std::string Pkcs12Of(const std::string& certificatePem, const std::string& keyPem, const std::string& password,
                     const std::string& name) {
    const auto certificateBio = certs::MemoryBioOver(certificatePem);
    const certs::CertificatePtr certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    const auto keyBio = certs::MemoryBioOver(keyPem);
    const certs::KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!certificate || !key) throw Unreadable(certs::TakeOpenSslErrors());
    // Without this check, a mismatched pair would only fail later, during the TLS handshake.
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        throw Unreadable("The private key does not belong to the certificate. " + certs::TakeOpenSslErrors());
    }
    // The null CA list adds no chain certificates. The zeros let OpenSSL choose its default
    // algorithms and iteration counts.
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> bundle(
        PKCS12_create(password.c_str(), name.c_str(), key.get(), certificate.get(), nullptr, 0, 0, 0, 0, 0),
        PKCS12_free);
    const auto out = certs::NewMemoryBio();
    if (!bundle || i2d_PKCS12_bio(out.get(), bundle.get()) != 1) throw Unreadable(certs::TakeOpenSslErrors());
    // The returned string holds binary DER, not text.
    return certs::MemoryBioText(out.get());
}

// Returns the subject's common name, or an empty string when the certificate has none, because the
// OpenSSL call then returns -1.
std::string CommonNameOf(const std::string& certificatePem) {
    const auto bio = certs::MemoryBioOver(certificatePem);
    const certs::CertificatePtr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) throw Unreadable(certs::TakeOpenSslErrors());
    char name[256] = {};
    const int length =
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()), NID_commonName, name, sizeof name);
    return length > 0 ? std::string(name, static_cast<std::size_t>(length)) : std::string();
}

// Holds an exclusive lock on the identity folder: the provider and the replication service
// prepare the same files.
class FolderLock {
public:
    // O_NOFOLLOW refuses a symlink planted at the lock path. flock with LOCK_EX blocks until any
    // other holder releases its lock.
    explicit FolderLock(const fs::path& file)
        : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        if (!fd_.IsOpen() || ::flock(fd_.Get(), LOCK_EX) != 0) {
            throw ProviderError(WBEM_E_FAILED, "The replication client identity cannot be prepared.",
                                file.string() + ": " + DescribeErrno(errno));
        }
    }

private:
    // The lock lasts exactly as long as this descriptor stays open.
    UniqueFd fd_;
};

} // namespace

// Steps in order: find the configured certificate, read its PEM files, lock the folder, then
// either reuse the existing files or rewrite all of them. The lock is released when `lock` goes
// out of scope at either return.
ClientIdentity PrepareClientIdentity(const RootLayout& layout) {
    const std::string id = ConfiguredCertificateId();
    const certs::ReplicationCertificateStore store(certs::ReplicationCertificateStore::FolderOf(layout));
    const auto record = store.Find(id);
    if (!record) {
        throw ProviderError(WBEM_E_FAILED, "This server's replication certificate does not exist.",
                            "Certificate " + id + ".", kReasonNoCertificateReplication);
    }
    const fs::path source = certs::ReplicationCertificateStore::FolderOf(layout) / record->id;
    std::optional<std::string> certificatePem, keyPem;
    // Read errors other than a missing file are reported again as reason 11, keeping their
    // details.
    try {
        certificatePem = certs::ReadFileIfExists(source.string() + ".crt");
        keyPem = certs::ReadFileIfExists(source.string() + ".key");
    } catch (const ProviderError& error) {
        throw Unreadable(error.Details());
    }
    // A missing .crt or .key file comes back as an empty optional; either one missing means the
    // pair cannot be used.
    if (!certificatePem || !keyPem) {
        throw Unreadable("Certificate " + record->id + " has no private key on this server.");
    }

    const IdentityFiles files(layout);
    certs::EnsurePrivateFolder(files.folder);
    // The lock is taken before the existing files are read, so the freshness check and the rewrite
    // cannot interleave with another preparer.
    const FolderLock lock(files.lock);
    ClientIdentity identity;
    identity.certificatePem = files.certificate;
    identity.keyPem = files.key;
    identity.pkcs12 = files.pkcs12;
    identity.trustBundle = TrustBundle(layout);
    identity.commonName = CommonNameOf(*certificatePem);

    const auto madeFrom = certs::ReadFileIfExists(files.certificateId);
    const auto password = certs::ReadFileIfExists(files.password);
    std::error_code error;
    // The existing files are reused only when all of these hold: the recorded id equals this
    // certificate's id, the password is non-empty, the PKCS#12 and key files are regular files,
    // and the kept certificate text equals the source byte for byte. `error` only makes
    // is_regular_file return false instead of throwing.
    const bool current = madeFrom && *madeFrom == record->id && password && !password->empty() &&
                         fs::is_regular_file(files.pkcs12, error) && fs::is_regular_file(files.key, error) &&
                         certs::ReadFileIfExists(files.certificate) == certificatePem;
    if (current) {
        identity.pkcs12Password = *password;
        return identity;
    }
    identity.pkcs12Password = RandomPassword();
    const std::string pkcs12 = Pkcs12Of(*certificatePem, *keyPem, identity.pkcs12Password, identity.commonName);
    // The identifier goes last: until it is written, the next call makes the files again.
    certs::RemoveFile(files.certificateId);
    // Each file is replaced atomically with mode 0600. The password is written before the bundle
    // it opens.
    certs::WriteFileAtomically(files.key, *keyPem, 0600);
    certs::WriteFileAtomically(files.certificate, *certificatePem, 0600);
    certs::WriteFileAtomically(files.password, identity.pkcs12Password, 0600);
    certs::WriteFileAtomically(files.pkcs12, pkcs12, 0600);
    certs::WriteFileAtomically(files.certificateId, record->id, 0600);
    return identity;
}

// The client certificate and password options are always present. With `mutual`, the master is
// checked only against the trust bundle, because the default CAs are switched off.
std::vector<std::string> SvnConfigOptions(const ClientIdentity& identity, bool mutual) {
    std::vector<std::string> options = {
        "servers:global:ssl-client-cert-file=" + identity.pkcs12.string(),
        "servers:global:ssl-client-cert-password=" + identity.pkcs12Password,
    };
    if (mutual) {
        options.push_back("servers:global:ssl-authority-files=" + identity.trustBundle.string());
        options.push_back("servers:global:ssl-trust-default-ca=no");
    }
    return options;
}

std::vector<std::string> SvnTrustArguments(bool mutual) {
    // Without mutual authentication, the listed certificate failures of the master are accepted.
    // With it, nothing is waived and the trust bundle decides.
    if (mutual) return {};
    return {"--trust-server-cert-failures=unknown-ca,cn-mismatch,expired,not-yet-valid,other"};
}

} // namespace provider::replication
