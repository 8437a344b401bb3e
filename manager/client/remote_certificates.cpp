/*
 * Wraps the server's certificate calls: the HTTP service's own certificate (read, self-signed
 * creation, signing request, import, validation, ACME issuance), the list of ACME directories, and
 * replication certificates kept as Tessaro_Certificate instances. Every call builds an input
 * object from the parameters of the matching class method and runs it through the connection's
 * ExecMethod, usually on the HTTP service instance path and sometimes on a class name. SetSubject
 * writes the subject parameters shared by the service methods. ReadReplicationCertificate turns
 * instances and method results into the same record, whether they are listed, fetched by id or
 * just created.
 */
#include "manager/client/exception.h"
#include "manager/client/remote_server.h"
#include "manager/client/remote_settings.h"
#include "manager/client/wmi_object_path.h"
#include "platform/base/win32_error.h"

namespace {

// Enumerated by ListCertificates and keyed by the hex text of the id in GetCertificate.
constexpr const char* kCertificateClass = "Tessaro_Certificate";
// Enumerated by ListAcmeDirectories; RemoveAcmeDirectory builds instance paths of this class keyed
// by Name.
constexpr const char* kAcmeDirectoryClass = "Tessaro_AcmeDirectory";

// Server and client authentication: the certificate serves both ends of a replication link.
const std::vector<std::string> kReplicationKeyUsages = {"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"};

// Yields the property's text, or an empty string when GetOptionalString returns no value, so
// optional text fields never leave the record as an optional.
std::string TextOrEmpty(const WMIObject& object, std::string_view name) {
    return object.GetOptionalString(name).value_or(std::string());
}

// The seven subject parameters every certificate method takes, in their order.
void SetSubject(WMIObject& in, const RemoteCertificateSubject& subject) {
    // The target object comes from GetMethodParameters of the method being called, so these names
    // must match that method's parameters; the replication certificate method uses other names and
    // does not use this helper.
    in.SetString("CommonName", subject.commonName);
    in.SetStringArray("AdditionalNames", subject.additionalNames);
    in.SetString("Organization", subject.organization);
    in.SetString("OrganizationUnit", subject.organizationUnit);
    in.SetString("CountryCode", subject.countryCode);
    in.SetString("State", subject.state);
    in.SetString("City", subject.city);
}

// Id and HasPrivateKey are read as required; Data is copied only when it is not NULL, otherwise
// the record keeps its default.
RemoteReplicationCertificate ReadReplicationCertificate(const WMIObject& certificate) {
    RemoteReplicationCertificate record;
    record.id = certificate.GetString("Id");
    if (!certificate.IsNull("Data")) record.data = certificate.GetByteArray("Data");
    record.hasPrivateKey = certificate.GetBool("HasPrivateKey");
    record.friendlyName = certificate.GetOptionalString("FriendlyName");
    record.description = certificate.GetOptionalString("Description");
    return record;
}

} // namespace

// Hex-encodes the id, high nibble first, in lower case. For example, {0x1A, 0xF0} gives "1af0". An
// empty id raises Win32Exception(ERROR_INVALID_PARAMETER) instead of producing an empty key.
std::string CertificateIdText(const std::vector<std::uint8_t>& id) {
    if (id.empty()) throw Win32Exception(ERROR_INVALID_PARAMETER, "Cannot encode data");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // Each byte becomes exactly two characters.
    text.reserve(id.size() * 2);
    for (const std::uint8_t byte : id) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

// The method takes no input and is run on the HTTP service instance. A NULL ReturnValue means the
// service has no certificate, reported as nullopt rather than an error.
std::optional<RemoteCertificateInfo> RemoteServer::GetCertificateInformation() {
    const WMIObject out =
        connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "GetCertificateInformation", WMIObject());
    if (out.IsNull("ReturnValue")) return std::nullopt;
    const WMIObject certificate = out.GetObject("ReturnValue");
    RemoteCertificateInfo info;
    info.issuedTo = TextOrEmpty(certificate, "IssuedTo");
    info.issuedBy = TextOrEmpty(certificate, "IssuedBy");
    // Unlike the text fields, the validity dates and Base64Certificate are read as required
    // properties.
    info.validFrom = certificate.GetDateTime("ValidFrom");
    info.validTo = certificate.GetDateTime("ValidTo");
    info.organization = TextOrEmpty(certificate, "Organization");
    info.organizationUnit = TextOrEmpty(certificate, "OrganizationUnit");
    info.countryCode = TextOrEmpty(certificate, "CountryCode");
    info.state = TextOrEmpty(certificate, "State");
    info.city = TextOrEmpty(certificate, "City");
    // Alternative names are read only from servers with CertificateAlternativeNames and only when
    // present, otherwise the field keeps its default.
    if (HasFeature(ServerFeature::CertificateAlternativeNames) && !certificate.IsNull("AlternativeDNSNames")) {
        info.alternativeDnsNames = certificate.GetStringArray("AlternativeDNSNames");
    }
    info.base64Certificate = certificate.GetString("Base64Certificate");
    return info;
}

void RemoteServer::CreateSelfSignedCertificate(const RemoteCertificateSubject& subject) {
    // Parameters come from the service class, but the call goes to the HTTP service instance path.
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("CreateSelfSignedCertificate");
    SetSubject(in, subject);
    // Validity days are the one parameter here beyond the shared subject fields.
    in.SetUInt32("Days", subject.validityDays);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "CreateSelfSignedCertificate", in);
}

// Same input as CreateSelfSignedCertificate, but the server's ReturnValue string is passed back to
// the caller.
std::string RemoteServer::CreateSelfSignedCertificate2(const RemoteCertificateSubject& subject) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("CreateSelfSignedCertificate2");
    SetSubject(in, subject);
    in.SetUInt32("Days", subject.validityDays);
    return connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "CreateSelfSignedCertificate2", in)
        .GetString("ReturnValue");
}

// No validity days are sent; the returned string is the server's ReturnValue.
std::string RemoteServer::CreateCertificateRequest(const RemoteCertificateSubject& subject) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("CreateCertificateRequest");
    SetSubject(in, subject);
    return connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "CreateCertificateRequest", in)
        .GetString("ReturnValue");
}

void RemoteServer::ImportCertificate(const std::string& base64Certificate) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("ImportCertificate");
    in.SetString("Base64Certificate", base64Certificate);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "ImportCertificate", in);
}

// The server's numeric ReturnValue is passed through unchanged; this code does not interpret it.
std::uint32_t RemoteServer::ValidateCertificate(const std::string& base64Certificate) {
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("ValidateCertificate");
    in.SetString("Base64Certificate", base64Certificate);
    return connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "ValidateCertificate", in)
        .GetUInt32("ReturnValue");
}

// One WMIObject is reused for each instance the enumerator yields. Name, URL and the two flags are
// required; Server and Description become empty when absent.
std::vector<RemoteAcmeDirectory> RemoteServer::ListAcmeDirectories() {
    WMIInstanceEnumerator directories = connection_.EnumerateInstances(kAcmeDirectoryClass);
    std::vector<RemoteAcmeDirectory> records;
    WMIObject directory;
    while (directories.Next(directory)) {
        RemoteAcmeDirectory record;
        record.name = directory.GetString("Name");
        record.url = directory.GetString("URL");
        record.server = TextOrEmpty(directory, "Server");
        record.description = TextOrEmpty(directory, "Description");
        record.isDefault = directory.GetBool("IsDefault");
        record.builtIn = directory.GetBool("BuiltIn");
        records.push_back(std::move(record));
    }
    return records;
}

void RemoteServer::AddAcmeDirectory(const std::string& name, const std::string& url, const std::string& description,
                                    bool makeDefault) {
    // Add is called on the class name, not on an instance, because the directory does not exist
    // yet.
    WMIObject in = acmeDirectoryClass_.GetClass().GetMethodParameters("Add");
    in.SetString("Name", name);
    in.SetString("URL", url);
    in.SetString("Description", description);
    in.SetBool("MakeDefault", makeDefault);
    connection_.ExecMethod(acmeDirectoryClass_.GetClassName(), "Add", in);
}

// Addresses the one directory whose Name key matches and calls Remove on it with no input.
void RemoteServer::RemoveAcmeDirectory(const std::string& name) {
    WMIObjectPath path;
    path.SetClass(kAcmeDirectoryClass);
    path.AddStringKey("Name", name);
    connection_.ExecMethod(path.GetText(), "Remove", WMIObject());
}

std::string RemoteServer::ObtainAcmeCertificate(const RemoteCertificateSubject& subject,
                                                const std::string& directoryName) {
    // DirectoryName selects which ACME directory the server asks; the subject is then filled in as
    // for the other service methods.
    WMIObject in = serviceClass_.GetClass().GetMethodParameters("ObtainAcmeCertificate");
    in.SetString("DirectoryName", directoryName);
    SetSubject(in, subject);
    const WMIObject out = connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "ObtainAcmeCertificate", in);
    // Only kAcmeDispositionIssued returns the certificate text. Any other disposition raises
    // SubmitCertRequestException with the server's message, request id, status and error text.
    // Optional texts become empty and a NULL Status becomes 0.
    const std::uint32_t disposition = out.GetUInt32("Disposition");
    if (disposition == kAcmeDispositionIssued) return out.GetString("ReturnValue");
    throw SubmitCertRequestException(disposition, TextOrEmpty(out, "DispositionMessage"), TextOrEmpty(out, "RequestId"),
                                     out.IsNull("Status") ? 0 : out.GetUInt32("Status"), TextOrEmpty(out, "ErrorText"));
}

// Each enumerated instance goes through ReadReplicationCertificate. A failing read stops the
// listing and nothing is returned.
std::vector<RemoteReplicationCertificate> RemoteServer::ListCertificates() {
    WMIInstanceEnumerator certificates = connection_.EnumerateInstances(kCertificateClass);
    std::vector<RemoteReplicationCertificate> records;
    WMIObject certificate;
    while (certificates.Next(certificate)) records.push_back(ReadReplicationCertificate(certificate));
    return records;
}

// The id is hex-encoded as the Id key, so an empty id throws before any request is made. With
// missingAllowed, an absent instance comes back as an empty object, reported as nullopt.
std::optional<RemoteReplicationCertificate> RemoteServer::GetCertificate(const std::vector<std::uint8_t>& id,
                                                                         bool missingAllowed) {
    WMIObjectPath path;
    path.SetClass(kCertificateClass);
    path.AddStringKey("Id", CertificateIdText(id));
    const WMIObject certificate = connection_.GetInstance(path.GetText(), missingAllowed);
    if (certificate.IsEmpty()) return std::nullopt;
    return ReadReplicationCertificate(certificate);
}

RemoteReplicationCertificate RemoteServer::CreateReplicationCertificate(const std::string& commonName,
                                                                        const std::string& organization,
                                                                        const std::string& unit,
                                                                        const std::string& country,
                                                                        const std::string& state,
                                                                        const std::string& city, DATE start, DATE end) {
    // Uses the certificate class's own method, whose parameter names differ from the service's
    // (OrgUnit, StartTime/EndTime, no AdditionalNames), so SetSubject cannot be reused.
    WMIObject in = certificateClass_.GetClass().GetMethodParameters("CreateSelfSignedCertificate");
    in.SetString("CommonName", commonName);
    in.SetString("Organization", organization);
    in.SetString("OrgUnit", unit);
    in.SetString("CountryCode", country);
    in.SetString("State", state);
    in.SetString("City", city);
    // Every certificate made here gets the same friendly name and the two key usages in
    // kReplicationKeyUsages.
    in.SetString("FriendlyName", kReplicationCertificateFriendlyName);
    in.SetDateTime("StartTime", start);
    in.SetDateTime("EndTime", end);
    in.SetStringArray("EnhKeyUsageOIDs", kReplicationKeyUsages);
    // A class-level call; the created instance comes back as the ReturnValue object and is read
    // like a listed one.
    const WMIObject out = connection_.ExecMethod(certificateClass_.GetClassName(), "CreateSelfSignedCertificate", in);
    return ReadReplicationCertificate(out.GetObject("ReturnValue"));
}
