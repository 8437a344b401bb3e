/*
 * Keeps replication certificates as files in one folder, one record per identifier of 40
 * lower-case hexadecimal digits. List and Find take StoreMutex and call Load, which reads the
 * .crt, checks for a .key and reads optional texts from the .json. CreateSelfSigned makes a key
 * and a certificate, prepares all three files, then commits them under the same lock with the .crt
 * last.
 */
#include "provider/certs/replication_store.h"

#include "provider/certs/certificate_details.h"
#include "provider/certs/certificate_text.h"
#include "provider/certs/secure_files.h"
#include "provider/core/provider_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace provider::certs {

namespace {

std::mutex& StoreMutex() {
    // A function-local static: built on first use and shared by every store object in the process.
    static std::mutex mutex;
    return mutex;
}

// Accepts exactly 40 hexadecimal digits in either case and lower-cases them; anything else, empty
// included, gives nothing.
std::optional<std::string> NormalizedId(std::string_view id) {
    if (id.size() != 40) return std::nullopt;
    std::string normalized;
    for (unsigned char c : id) {
        if (!std::isxdigit(c)) return std::nullopt;
        normalized += static_cast<char>(std::tolower(c));
    }
    return normalized;
}

// A missing or non-string member gives nothing instead of throwing.
std::optional<std::string> OptionalText(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

} // namespace

// Callers hold StoreMutex. A missing .crt, or one that yields no certificate, means no record;
// only its first certificate is kept, as DER. Read failures throw ProviderError.
std::optional<ReplicationCertificate> ReplicationCertificateStore::Load(const std::string& id) const {
    const auto pem = ReadFileIfExists(folder_ / (id + ".crt"));
    if (!pem) return std::nullopt;
    const CertificateText parsed = ReadCertificateText(*pem);
    if (parsed.certificates.empty()) return std::nullopt;

    ReplicationCertificate record;
    record.id = id;
    record.data = CertificateDer(parsed.certificates.front().get());
    std::error_code error;
    // An error while checking the .key file counts as no key.
    record.hasPrivateKey = std::filesystem::is_regular_file(folder_ / (id + ".key"), error);
    if (const auto meta = ReadFileIfExists(folder_ / (id + ".json"))) {
        // parse is called without exceptions, so a .json that is not valid JSON, or not an object,
        // leaves both texts empty.
        const nlohmann::json object = nlohmann::json::parse(*meta, nullptr, false);
        if (object.is_object()) {
            record.friendlyName = OptionalText(object, "friendlyName");
            record.description = OptionalText(object, "description");
        }
    }
    return record;
}

std::vector<ReplicationCertificate> ReplicationCertificateStore::List() const {
    std::vector<std::string> ids;
    std::error_code error;
    // A folder that cannot be opened or read ends the scan quietly with what was found so far.
    for (std::filesystem::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
        const std::filesystem::path name = entry->path().filename();
        if (name.extension() != ".crt") continue;
        // Only names already in lower-case form are listed; a name with upper-case digits is
        // skipped, since Find loads the lower-cased name.
        if (const auto id = NormalizedId(name.stem().string()); id && *id == name.stem().string()) ids.push_back(*id);
    }
    std::sort(ids.begin(), ids.end());
    std::vector<ReplicationCertificate> records;
    // The lock is taken after the scan, so a record whose .crt appears after that point is not
    // listed.
    std::lock_guard lock(StoreMutex());
    for (const auto& id : ids) {
        try {
            if (auto record = Load(id)) records.push_back(std::move(*record));
        } catch (const ProviderError&) {
            // An unreadable record does not hide the others.
        }
    }
    return records;
}

std::optional<ReplicationCertificate> ReplicationCertificateStore::Find(std::string_view id) const {
    const auto normalized = NormalizedId(id);
    if (!normalized) return std::nullopt;
    std::lock_guard lock(StoreMutex());
    return Load(*normalized);
}

ReplicationCertificate ReplicationCertificateStore::CreateSelfSigned(const NewReplicationCertificate& request) {
    // An end equal to the start is rejected too.
    if (request.end <= request.start) {
        throw ProviderError::InvalidParameter("EndTime", "The end of the validity must come after its start.");
    }
    SelfSignedOptions options;
    options.notBefore = request.start;
    options.notAfter = request.end;
    options.alternativeNames = AlternativeNames(request.subject);
    options.extendedKeyUsages = request.extendedKeyUsages;
    // Key and certificate are made before locking; only the file work needs the lock.
    const KeyPtr key = GenerateKey();
    const CertificatePtr certificate = MakeSelfSignedCertificate(request.subject, key.get(), options);
    const std::string id = CertificateThumbprint(certificate.get());

    nlohmann::json meta = nlohmann::json::object();
    // Only the friendly name is written; new records carry no description.
    if (request.friendlyName) meta["friendlyName"] = *request.friendlyName;

    std::lock_guard lock(StoreMutex());
    EnsurePrivateFolder(folder_);
    const std::filesystem::path base = folder_ / id;
    // The .crt file makes the record exist, so it goes last and a failure before it leaves none.
    PreparedFile keyFile(base.string() + ".key", PrivateKeyPem(key.get()), 0600);
    PreparedFile metaFile(base.string() + ".json", meta.dump(), 0600);
    PreparedFile certificateFile(base.string() + ".crt", CertificatePem(certificate.get()), 0600);
    try {
        keyFile.Commit();
        metaFile.Commit();
        certificateFile.Commit();
    } catch (...) {
        // Removing all three names is harmless for files never committed, because RemoveFile
        // ignores missing files; removal errors are swallowed so the first exception is rethrown.
        for (const char* extension : {".crt", ".json", ".key"}) {
            try {
                RemoveFile(base.string() + extension);
            } catch (const ProviderError&) {
            }
        }
        throw;
    }

    ReplicationCertificate record;
    record.id = id;
    record.data = CertificateDer(certificate.get());
    record.hasPrivateKey = true;
    record.friendlyName = request.friendlyName;
    return record;
}

} // namespace provider::certs
