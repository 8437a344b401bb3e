// The server certificate methods of Tessaro_Service ("TessaroServer") and the replication
// certificates, Tessaro_Certificate.

#include "provider/acme/acme_directories.h"
#include "provider/acme/acme_order.h"
#include "provider/certs/certificate_subject.h"
#include "provider/certs/replication_store.h"
#include "provider/certs/server_certificate.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"
#include "provider/services/service_control.h"
#include "provider/web/httpd_config.h"
#include "provider/web/web_settings.h"

#include "platform/shell/process.h"
#include "platform/wmi/datetime.h"
#include "platform/wmi/object_path.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace provider {

namespace {

namespace wmi = platform::wmi;

// The service name is compared ignoring case, so "tessaroserver" passes as well.
constexpr char kWebService[] = "TessaroServer";
constexpr std::size_t kMaxFriendlyName = 256;
// The limits are on the friendly name's length and on the number of extended key usage
// identifiers.
constexpr std::size_t kMaxKeyUsages = 32;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The methods are declared by Tessaro_Service; only the web server's instance has a certificate.
void RequireWebService(const MethodCall& call) {
    // The name is taken from the object path, not from the instance; a path with no Name key is
    // refused the same way as another service.
    const auto* key = call.Path().FindKey("Name");
    if (!key || !EqualsIgnoreCase(key->value, kWebService)) {
        throw ProviderError(WBEM_E_NOT_SUPPORTED, std::string("Only the service \"") + kWebService + "\" has a certificate.");
    }
}

certs::ServerCertificateStore ServerStore(const MethodCall& call) {
    const ProviderContext& context = call.Context();
    // The store is given a callback that applies the web configuration; it holds the context by
    // reference, so the store lives only as long as the call.
    return certs::ServerCertificateStore(context.Layout(), [&context] { ApplyWebConfiguration(context); });
}

certs::ReplicationCertificateStore ReplicationStore(const Request& request) {
    return certs::ReplicationCertificateStore(certs::ReplicationCertificateStore::FolderOf(request.Context().Layout()));
}

// An absent parameter and an empty one both become empty text.
std::string Optional(const MethodCall& call, std::string_view name) { return call.OptionalString(name).value_or(""); }

certs::CertificateSubject ServerSubject(const MethodCall& call) {
    certs::CertificateSubject subject;
    subject.commonName = call.String("CommonName");
    subject.additionalNames = call.OptionalStringArray("AdditionalNames").value_or(std::vector<std::string>{});
    subject.organization = Optional(call, "Organization");
    subject.organizationUnit = Optional(call, "OrganizationUnit");
    subject.countryCode = Optional(call, "CountryCode");
    subject.state = Optional(call, "State");
    subject.city = Optional(call, "City");
    // CheckSubject validates the subject and returns the subject that is used from here on.
    return certs::CheckSubject(std::move(subject));
}

Value DateTimeValue(certs::TimePoint when) {
    // The time is truncated to microseconds before it is converted.
    return Value::DateTime(wmi::FromTimePoint(std::chrono::time_point_cast<std::chrono::microseconds>(when), 0));
}

certs::TimePoint TimeParameter(const MethodCall& call, std::string_view name) {
    // The fraction of a second is dropped: a StartTime of 12:00:00.750 becomes 12:00:00.
    return std::chrono::time_point_cast<std::chrono::seconds>(wmi::ToTimePoint(call.DateTime(name)));
}

// An absent text becomes NULL rather than an empty string.
Value OptionalText(const std::optional<std::string>& text) { return text ? Value::String(*text) : Value::Null(); }

Object CertificateObject(const Request& request, const certs::ReplicationCertificate& record) {
    Object object = request.Spawn("Tessaro_Certificate");
    object.Put("Id", Value::String(record.id));
    object.Put("Data", Value::UInt8Array(record.data));
    object.Put("HasPrivateKey", Value::Boolean(record.hasPrivateKey));
    // FriendlyName and Description are NULL when the record has none.
    object.Put("FriendlyName", OptionalText(record.friendlyName));
    object.Put("Description", OptionalText(record.description));
    return object;
}

Object InformationObject(const Request& request, const certs::CertificateDetails& details) {
    Object info = request.Spawn("Tessaro_CertificateInformation");
    info.Put("IssuedTo", Value::String(details.issuedTo));
    info.Put("IssuedBy", Value::String(details.issuedBy));
    info.Put("ValidFrom", DateTimeValue(details.validFrom));
    info.Put("ValidTo", DateTimeValue(details.validTo));
    info.Put("Organization", Value::String(details.organization));
    info.Put("OrganizationUnit", Value::String(details.organizationUnit));
    info.Put("CountryCode", Value::String(details.countryCode));
    info.Put("State", Value::String(details.state));
    info.Put("City", Value::String(details.city));
    info.Put("AlternativeDNSNames", Value::StringArray(details.alternativeDnsNames));
    info.Put("Base64Certificate", Value::String(details.pem));
    return info;
}

certs::NewReplicationCertificate ReplicationRequest(const MethodCall& call) {
    certs::SubjectParameterNames names;
    // The organization unit is read from OrgUnit here, so it is also given under that name for
    // CheckSubject's messages to refer to.
    names.organizationUnit = "OrgUnit";
    certs::NewReplicationCertificate request;
    request.subject.commonName = call.String("CommonName");
    request.subject.organization = Optional(call, "Organization");
    request.subject.organizationUnit = Optional(call, "OrgUnit");
    request.subject.countryCode = Optional(call, "CountryCode");
    request.subject.state = Optional(call, "State");
    request.subject.city = Optional(call, "City");
    request.subject = certs::CheckSubject(std::move(request.subject), names);
    const std::string friendlyName =
        certs::CheckSubjectText("FriendlyName", Optional(call, "FriendlyName"), kMaxFriendlyName, false);
    // An empty friendly name leaves the request's friendly name unset, so the certificate later
    // shows NULL.
    if (!friendlyName.empty()) request.friendlyName = friendlyName;
    request.start = TimeParameter(call, "StartTime");
    // Both times are required parameters; nothing here checks that the end comes after the start.
    request.end = TimeParameter(call, "EndTime");
    request.extendedKeyUsages = call.OptionalStringArray("EnhKeyUsageOIDs").value_or(std::vector<std::string>{});
    // More than 32 identifiers are refused: 33 fail, 32 pass.
    if (request.extendedKeyUsages.size() > kMaxKeyUsages) {
        throw ProviderError::InvalidParameter("EnhKeyUsageOIDs",
                                              "At most " + std::to_string(kMaxKeyUsages) + " identifiers are allowed.");
    }
    return request;
}

// The ACME client: uacme from the distribution; in test mode TESSARO_ACME_CLIENT may name a
// program that runs it (the tests' one trusts their local authority).
std::string AcmeClientProgram(const ProviderContext& context) {
    // The variable is honoured only in test mode and only when it is set and not empty; otherwise
    // uacme must be found.
    if (const char* program = std::getenv("TESSARO_ACME_CLIENT"); context.TestMode() && program && *program) {
        return program;
    }
    // An empty result from FindProgram means uacme is not installed.
    std::string program = platform::FindProgram("uacme");
    if (program.empty()) {
        throw ProviderError(WBEM_E_NOT_SUPPORTED, "The ACME client 'uacme' is not installed on the server.",
                            "Install the distribution's package uacme.");
    }
    return program;
}

// The certificate of an ACME order for the subject; its key waits as the pending request key.
void ObtainAcmeCertificate(MethodCall& call) {
    // The service, directory, subject, web settings and client program are all checked before
    // CreateRequest makes a request key.
    RequireWebService(call);
    const AcmeDirectory directory = AcmeDirectoryStore(call.Context().Db()).Find(call.String("DirectoryName"));
    const auto subject = ServerSubject(call);
    // The challenge check reads the current web settings.
    if (!ServesAcmeChallenges(ReadWebSettings())) {
        throw ProviderError(WBEM_E_INVALID_OPERATION,
                            "The web server cannot answer the certification authority's challenge while the "
                            "repositories are served at /.well-known/acme-challenge/.",
                            "Set a URL prefix for the repositories, such as /svn, first.");
    }
    AcmeOrder order;
    order.program = AcmeClientProgram(call.Context());
    order.directoryUrl = directory.url;
    // The cancel callback holds the call by reference and is valid only during RunAcmeOrder.
    order.cancelled = [&call] { return call.IsCancelled(); };
    order.requestPem = ServerStore(call).CreateRequest(subject);
    const AcmeOrderResult result = RunAcmeOrder(AcmeFoldersOf(call.Context().Layout()), order);
    // The ReturnValue is the certificate only when the order was issued, NULL otherwise, while
    // every out parameter is set in either case.
    call.SetReturnValue(result.disposition == kAcmeIssued ? Value::String(result.certificatePem) : Value::Null());
    call.SetOut("Disposition", Value::UInt32(result.disposition));
    call.SetOut("DispositionMessage", Value::String(result.dispositionMessage));
    call.SetOut("RequestId", Value::String(result.requestId));
    call.SetOut("Status", Value::UInt32(result.status));
    call.SetOut("ErrorText", Value::String(result.errorText));
}

} // namespace

void RegisterCertificates(Registrar& registrar) {
    registrar.Tessaro()
        .Class("Tessaro_Service")
        .Method("GetCertificateInformation",
                [](MethodCall& call) {
                    RequireWebService(call);
                    // Current has no value when there is no certificate.
                    const auto details = ServerStore(call).Current();
                    // No certificate yet (a fresh server): NULL, which the console shows as empty.
                    call.SetReturnValue(details ? Value::EmbeddedObject(InformationObject(call, *details)) : Value::Null());
                })
        .Method("CreateSelfSignedCertificate",
                [](MethodCall& call) {
                    RequireWebService(call);
                    const auto subject = ServerSubject(call);
                    // Creates the certificate but returns nothing, unlike
                    // CreateSelfSignedCertificate2, which returns the string the store gives back.
                    ServerStore(call).CreateSelfSigned(subject, call.UInt32("Days"));
                })
        .Method("CreateSelfSignedCertificate2",
                [](MethodCall& call) {
                    RequireWebService(call);
                    const auto subject = ServerSubject(call);
                    call.SetReturnValue(Value::String(ServerStore(call).CreatePendingSelfSigned(subject, call.UInt32("Days"))));
                })
        .Method("CreateCertificateRequest",
                [](MethodCall& call) {
                    RequireWebService(call);
                    const auto subject = ServerSubject(call);
                    // Returns the request as text; it is the same CreateRequest that
                    // ObtainAcmeCertificate uses.
                    call.SetReturnValue(Value::String(ServerStore(call).CreateRequest(subject)));
                })
        .Method("ImportCertificate",
                [](MethodCall& call) {
                    RequireWebService(call);
                    ServerStore(call).Import(call.String("Base64Certificate"));
                })
        .Method("ObtainAcmeCertificate", ObtainAcmeCertificate)
        .Method("ValidateCertificate", [](MethodCall& call) {
            RequireWebService(call);
            const auto code = ServerStore(call).Validate(call.String("Base64Certificate"));
            // The store's validation code is returned as a UInt32.
            call.SetReturnValue(Value::UInt32(static_cast<std::uint32_t>(code)));
        });

    registrar.Tessaro()
        .Class("Tessaro_Certificate")
        .Get([](Request& request, const Object& keys) -> std::optional<Object> {
            // Looks up by Id; no record means no instance.
            const auto record = ReplicationStore(request).Find(keys.Get("Id").GetString());
            if (!record) return std::nullopt;
            return CertificateObject(request, *record);
        })
        .Enumerate([](Request& request) {
            std::vector<Object> objects;
            for (const auto& record : ReplicationStore(request).List()) objects.push_back(CertificateObject(request, record));
            return objects;
        })
        .Method("CreateSelfSignedCertificate", [](MethodCall& call) {
            // The parameters are checked in full by ReplicationRequest before the store creates
            // anything; the new record comes back as an embedded Tessaro_Certificate.
            const auto record = ReplicationStore(call).CreateSelfSigned(ReplicationRequest(call));
            call.SetReturnValue(Value::EmbeddedObject(CertificateObject(call, record)));
        });
}

} // namespace provider
