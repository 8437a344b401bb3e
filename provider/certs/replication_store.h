#pragma once

// The replication certificates of the server: self-signed certificates with their private
// keys, one record per certificate, named by the lower-case hexadecimal SHA-1 thumbprint of
// the certificate. A record is the files <id>.crt (PEM), <id>.key (PEM, 0600, when the key is
// kept) and <id>.json (friendly name and description) in an owner-only folder.

#include "provider/certs/certificate_builder.h"
#include "provider/certs/certificate_subject.h"
#include "provider/core/install.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace provider::certs {

struct ReplicationCertificate {
    /// 40 lower-case hexadecimal digits.
    std::string id;
    /// The certificate, DER.
    std::vector<std::uint8_t> data;
    bool hasPrivateKey = false;
    std::optional<std::string> friendlyName;
    std::optional<std::string> description;
};

struct NewReplicationCertificate {
    /// Checked by the caller.
    CertificateSubject subject;
    std::optional<std::string> friendlyName;
    TimePoint start;
    TimePoint end;
    /// Dotted object identifiers.
    std::vector<std::string> extendedKeyUsages;
};

class ReplicationCertificateStore {
public:
    explicit ReplicationCertificateStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    /// $ROOT/conf/replication-certs.
    static std::filesystem::path FolderOf(const RootLayout& layout) { return layout.root / "conf" / "replication-certs"; }

    /// Every record, ordered by identifier. Records whose files cannot be read are left out.
    std::vector<ReplicationCertificate> List() const;

    /// The record with the identifier (upper-case digits are accepted), or nothing when there
    /// is none or `id` is not 40 hexadecimal digits.
    std::optional<ReplicationCertificate> Find(std::string_view id) const;

    /// Creates a key and a self-signed certificate and keeps them as a new record, which it
    /// returns. Throws ProviderError(WBEM_E_INVALID_PARAMETER) when the end is not after the
    /// start or an identifier is not a dotted OID, WBEM_E_FAILED when the files cannot be
    /// written (then no record is left behind).
    ReplicationCertificate CreateSelfSigned(const NewReplicationCertificate& request);

private:
    std::optional<ReplicationCertificate> Load(const std::string& id) const;

    std::filesystem::path folder_;
};

} // namespace provider::certs
