/*
 * Manages the server's own certificate and key for one RootLayout. The creation methods make a key
 * with GenerateKey and either install a self-signed certificate at once or keep the key in a
 * pending file and return the PEM of a self-signed certificate or of a request. Import later pairs
 * a certificate with its key, taken from the text or from a kept key. Install commits the key and
 * certificate files, calls the apply callback and puts back the previous files on any failure.
 * StoreMutex here is separate from the replication store's lock.
 */
#include "provider/certs/server_certificate.h"

#include "provider/certs/certificate_builder.h"
#include "provider/certs/certificate_text.h"
#include "provider/certs/secure_files.h"
#include "provider/certs/server_certificate_files.h"
#include "provider/core/provider_error.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <vector>

namespace provider::certs {

namespace {

constexpr char kTextParameter[] = "Base64Certificate";

// One lock for every root: the operations are short and rare.
std::mutex& StoreMutex() {
    static std::mutex mutex;
    return mutex;
}

// Accepts 1 to kMaxValidityDays, both included.
void CheckDays(std::uint32_t days) {
    if (days == 0 || days > kMaxValidityDays) {
        throw ProviderError::InvalidParameter("Days", "The validity must be from 1 to " +
                                                          std::to_string(kMaxValidityDays) + " days.");
    }
}

// Checked before parsing; the message rounds down to whole KB, 256 for the limit set in
// certificate_text.h.
void CheckSize(std::string_view text) {
    if (text.size() > kMaxCertificateTextSize) {
        throw ProviderError::InvalidParameter(kTextParameter, "The text is longer than " +
                                                                  std::to_string(kMaxCertificateTextSize / 1024) +
                                                                  " KB; it cannot be a certificate.");
    }
}

std::string DateText(TimePoint when) {
    // The count is taken as seconds since the epoch and formatted in UTC.
    const auto seconds = static_cast<std::time_t>(when.time_since_epoch().count());
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &fields);
    return buffer;
}

void CheckNotExpired(X509* certificate) {
    // Expiry throws instead of giving a validation value, so Validate also throws for an expired
    // certificate.
    if (HasExpired(certificate)) {
        throw ProviderError::InvalidParameter(kTextParameter, "The certificate expired on " +
                                                                  DateText(DescribeCertificate(certificate).validTo) +
                                                                  "; it can no longer be used.");
    }
}

SelfSignedOptions ServerOptions(const CertificateSubject& subject, std::uint32_t days) {
    SelfSignedOptions options;
    // Validity starts now, cut to whole seconds, and lasts days times 24 hours, e.g. 90 days is
    // 2160 hours; server authentication is the only extended key usage.
    options.notBefore = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    options.notAfter = options.notBefore + std::chrono::hours(24) * days;
    options.alternativeNames = AlternativeNames(subject);
    options.extendedKeyUsages = {kServerAuthenticationOid};
    return options;
}

// The keys the server keeps that a certificate without its own key may belong to, pending
// ones first.
std::vector<std::filesystem::path> KeptKeyFiles(const RootLayout& layout) {
    // Order matters: FindKeptKey returns the first match in this order.
    return {PendingRequestKeyFile(layout), PendingSelfSignedKeyFile(layout), ServerKeyFile(layout)};
}

KeyPtr ReadKeyFile(const std::filesystem::path& file) {
    const auto pem = ReadFileIfExists(file);
    // A missing file, or a text with no usable key, gives null; a file that exists but cannot be
    // read throws.
    return pem ? ReadPrivateKeyPem(*pem) : nullptr;
}

// The kept key of `certificate`, or null.
KeyPtr FindKeptKey(const RootLayout& layout, X509* certificate) {
    // The files are read again on each call, so OwnCertificateFirst may read up to three files per
    // candidate.
    for (const auto& file : KeptKeyFiles(layout)) {
        if (KeyPtr key = ReadKeyFile(file); key && KeyMatches(certificate, key.get())) return key;
    }
    return nullptr;
}

// Puts the server's own certificate first: the one the text's key belongs to or, without a
// key, the first one a kept key belongs to; chains pasted issuer first are common.
void OwnCertificateFirst(CertificateText& parsed, const RootLayout& layout) {
    auto& list = parsed.certificates;
    const auto found = std::find_if(list.begin(), list.end(), [&](const CertificatePtr& candidate) {
        return parsed.key ? KeyMatches(candidate.get(), parsed.key.get()) : FindKeptKey(layout, candidate.get()) != nullptr;
    });
    // rotate moves the match to the front and keeps the others in order, e.g. [issuer, root,
    // server] becomes [server, issuer, root]; with no match the order stays as given.
    if (found != list.end()) std::rotate(list.begin(), found, found + 1);
}

} // namespace

// apply may be empty; Install then only writes the files.
ServerCertificateStore::ServerCertificateStore(RootLayout layout, ApplyFunction apply)
    : layout_(std::move(layout)), apply_(std::move(apply)) {}

void ServerCertificateStore::CreateSelfSigned(const CertificateSubject& subject, std::uint32_t days) {
    CheckDays(days);
    // Key and certificate are made outside the lock; only Install runs under it.
    const KeyPtr key = GenerateKey();
    const CertificatePtr certificate = MakeSelfSignedCertificate(subject, key.get(), ServerOptions(subject, days));
    std::lock_guard lock(StoreMutex());
    Install(CertificatePem(certificate.get()), PrivateKeyPem(key.get()));
}

std::string ServerCertificateStore::CreatePendingSelfSigned(const CertificateSubject& subject, std::uint32_t days) {
    CheckDays(days);
    const KeyPtr key = GenerateKey();
    const CertificatePtr certificate = MakeSelfSignedCertificate(subject, key.get(), ServerOptions(subject, days));
    std::string pem = CertificatePem(certificate.get());
    std::lock_guard lock(StoreMutex());
    EnsurePrivateFolder(ServerCertificateFolder(layout_));
    // The certificate is returned but not stored; this replaces any earlier pending self-signed
    // key, and Import finds the key when that certificate comes back.
    WriteFileAtomically(PendingSelfSignedKeyFile(layout_), PrivateKeyPem(key.get()), 0600);
    return pem;
}

std::string ServerCertificateStore::CreateRequest(const CertificateSubject& subject) {
    const KeyPtr key = GenerateKey();
    const RequestPtr request = MakeCertificateRequest(subject, key.get());
    std::string pem = RequestPem(request.get());
    std::lock_guard lock(StoreMutex());
    EnsurePrivateFolder(ServerCertificateFolder(layout_));
    // A newer request replaces the earlier pending request key, so a certificate issued for the
    // earlier request no longer finds its key.
    WriteFileAtomically(PendingRequestKeyFile(layout_), PrivateKeyPem(key.get()), 0600);
    return pem;
}

void ServerCertificateStore::Import(std::string_view text) {
    CheckSize(text);
    CertificateText parsed = ReadCertificateText(text);
    // Checked before emptiness, because a malformed text also has its certificate list cleared and
    // would otherwise be reported as holding none.
    if (parsed.malformed) {
        throw ProviderError::InvalidParameter(kTextParameter,
                                              "The text is not a valid Base64-encoded (PEM or DER) certificate.");
    }
    if (parsed.certificates.empty()) throw ProviderError::InvalidParameter(kTextParameter, "The text holds no certificate.");
    if (parsed.keyUnreadable) {
        throw ProviderError::InvalidParameter(kTextParameter, "The private key in the text cannot be read: it is "
                                                              "damaged, protected by a password, or not the only one.");
    }

    // The lock also covers the reordering, which may read the kept key files.
    std::lock_guard lock(StoreMutex());
    OwnCertificateFirst(parsed, layout_);
    X509* certificate = parsed.certificates.front().get();
    CheckNotExpired(certificate);
    // When the text's key matches no certificate, the first one stays in front and the mismatch is
    // reported here.
    if (parsed.key && !KeyMatches(certificate, parsed.key.get())) {
        throw ProviderError::InvalidParameter(kTextParameter, "The certificate and the private key do not match each other.");
    }
    std::string chain;
    // The installed file holds the whole chain in the reordered order, own certificate first.
    for (const auto& entry : parsed.certificates) chain += CertificatePem(entry.get());
    KeyPtr key = std::move(parsed.key);
    if (!key) key = FindKeptKey(layout_, certificate);
    if (!key) {
        throw ProviderError::InvalidParameter(kTextParameter,
                                              "The certificate matches neither the private key of the pending certificate "
                                              "request nor that of the installed certificate; import it together with "
                                              "its private key.");
    }
    Install(chain, PrivateKeyPem(key.get()));
    // A pending key whose certificate is now installed has served its purpose.
    for (const auto& file : {PendingRequestKeyFile(layout_), PendingSelfSignedKeyFile(layout_)}) {
        // certificate still points into parsed, which outlives this loop; only pending keys
        // matching it are removed.
        if (KeyPtr pending = ReadKeyFile(file); pending && KeyMatches(certificate, pending.get())) {
            try {
                RemoveFile(file);
            } catch (const ProviderError&) {
                // Installed already; a stale pending key only lingers.
            }
        }
    }
}

// Mirrors Import's checks but reports them as values; malformed and empty texts both give
// NoCertificate.
CertificateValidation ServerCertificateStore::Validate(std::string_view text) const {
    CheckSize(text);
    CertificateText parsed = ReadCertificateText(text);
    if (parsed.malformed || parsed.certificates.empty()) return CertificateValidation::NoCertificate;
    if (parsed.keyUnreadable) return CertificateValidation::KeyUnreadable;
    std::lock_guard lock(StoreMutex());
    OwnCertificateFirst(parsed, layout_);
    X509* certificate = parsed.certificates.front().get();
    CheckNotExpired(certificate);
    if (parsed.key) {
        return KeyMatches(certificate, parsed.key.get()) ? CertificateValidation::Valid : CertificateValidation::KeyMismatch;
    }
    return FindKeptKey(layout_, certificate) ? CertificateValidation::Valid : CertificateValidation::NoMatchingKey;
}

std::optional<CertificateDetails> ServerCertificateStore::Current() const {
    std::optional<std::string> pem;
    {
        // Only the read is locked; parsing works on the local copy.
        std::lock_guard lock(StoreMutex());
        pem = ReadFileIfExists(ServerCertificateFile(layout_));
    }
    if (!pem) return std::nullopt;
    const CertificateText parsed = ReadCertificateText(*pem);
    // A file that exists but yields no certificate, malformed text included, is an error, not an
    // absent certificate.
    if (parsed.certificates.empty()) {
        throw ProviderError(WBEM_E_FAILED, "The installed server certificate cannot be read.",
                            ServerCertificateFile(layout_).string());
    }
    return DescribeCertificate(parsed.certificates.front().get());
}

// Callers hold StoreMutex. The old contents are read first so that a failure can put them back.
void ServerCertificateStore::Install(const std::string& certificatePem, const std::string& keyPem) {
    EnsurePrivateFolder(ServerCertificateFolder(layout_));
    const std::filesystem::path certificateFile = ServerCertificateFile(layout_);
    const std::filesystem::path keyFile = ServerKeyFile(layout_);
    const std::optional<std::string> oldCertificate = ReadFileIfExists(certificateFile);
    const std::optional<std::string> oldKey = ReadFileIfExists(keyFile);

    // Both temporaries are prepared before either commit, so a failure while preparing throws
    // before anything is replaced.
    PreparedFile newKey(keyFile, keyPem, 0600);
    // The certificate file is 0644, readable by others; the key stays 0600.
    PreparedFile newCertificate(certificateFile, certificatePem, 0644);
    try {
        newKey.Commit();
        newCertificate.Commit();
        // A throwing apply callback also undoes both commits.
        if (apply_) apply_();
    } catch (...) {
        // Put back what was there; the original failure is what the caller needs to see.
        const auto restore = [](const std::filesystem::path& file, const std::optional<std::string>& content, mode_t mode) {
            try {
                if (content) WriteFileAtomically(file, *content, mode);
                else RemoveFile(file);
            } catch (const ProviderError&) {
            }
        };
        // A file that did not exist before is removed; restore errors are swallowed so the first
        // exception propagates.
        restore(keyFile, oldKey, 0600);
        restore(certificateFile, oldCertificate, 0644);
        throw;
    }
}

} // namespace provider::certs
