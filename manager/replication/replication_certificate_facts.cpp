/*
 * Turns a replication certificate's raw bytes into the facts the replication windows display, and
 * formats the description box and the expiry warning from them. ReadCertificateFacts decodes the
 * data once and reads the names, end of validity, usages and hash; CertificateDescription and
 * ExpiryWarningFor then only format values they are given and touch no certificate themselves.
 */
#include "manager/replication/replication_certificate_facts.h"

#include "manager/client/certificate_context.h"
#include "manager/client/display_format.h"
#include "manager/client/text_lists.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <ctime>
#include <map>

namespace {

constexpr auto kDay = std::chrono::hours(24);
// Thirty days: a remaining time at or above this yields no warning.
constexpr auto kWarningPeriod = 30 * kDay;

// ASN1_TIME_to_tm fills UTC calendar fields, so timegm, not mktime, turns them into a time point;
// a missing notAfter or one that does not parse gives nullopt.
std::optional<std::chrono::system_clock::time_point> EndOfValidity(const CertificateContext& certificate) {
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate.Native());
    std::tm fields{};
    if (!notAfter || ASN1_TIME_to_tm(notAfter, &fields) != 1) return std::nullopt;
    return std::chrono::system_clock::from_time_t(timegm(&fields));
}

// Only the local calendar date is passed on, so the shown day follows the user's time zone; a
// failing localtime_r gives an empty string.
std::string LocalShortDate(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    SYSTEMTIME date;
    date.wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
    date.wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    date.wDay = static_cast<std::uint16_t>(local.tm_mday);
    return FormatDate(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr);
}

} // namespace

std::string KeyUsageName(const std::string& oid) {
    // Built once on first call; an identifier not in the table is returned unchanged, so unknown
    // usages still show in their dotted form.
    static const std::map<std::string, std::string> kNames = {
        {"1.3.6.1.5.5.7.3.1", "Server Authentication"}, {"1.3.6.1.5.5.7.3.2", "Client Authentication"},
        {"1.3.6.1.5.5.7.3.3", "Code Signing"},          {"1.3.6.1.5.5.7.3.4", "Secure Email"},
        {"1.3.6.1.5.5.7.3.8", "Time Stamping"},         {"1.3.6.1.5.5.7.3.9", "OCSP Signing"},
        {"2.5.29.37.0", "All application policies"},
    };
    const auto found = kNames.find(oid);
    return found == kNames.end() ? oid : found->second;
}

ReplicationCertificateFacts ReadCertificateFacts(const RemoteReplicationCertificate& certificate) {
    const CertificateContext context = CertificateFromBytes(certificate.data);
    ReplicationCertificateFacts facts;
    facts.issuedTo = CertificateName(context, CERT_NAME_DNS_TYPE);
    facts.issuedBy = CertificateName(context, CERT_NAME_DNS_TYPE, CERT_NAME_ISSUER_FLAG);
    facts.expires = EndOfValidity(context);
    // expiresText is filled only when the end of validity was read, so otherwise it stays empty.
    if (facts.expires) facts.expiresText = LocalShortDate(*facts.expires);
    std::vector<std::string> usages;
    for (const std::string& oid : CertificateUsages(context)) usages.push_back(KeyUsageName(oid));
    // A certificate listing no usages shows "<All>"; the first two table entries together would
    // show as "Server Authentication, Client Authentication".
    facts.purposes = usages.empty() ? "<All>" : JoinWith(usages, ", ");
    facts.hash = CertificateHash(context);
    return facts;
}

std::string CertificateDescription(CertificateState state, const ReplicationCertificateFacts& facts,
                                   const std::vector<std::uint8_t>& id) {
    std::string issuedTo, issuedBy, expires, thumbprint;
    // None leaves all four fields empty. The other states take the thumbprint from id, the
    // configured identifier, rather than from facts.hash, so a certificate that was not found or
    // could not be read still shows which one was configured.
    switch (state) {
    case CertificateState::None: break;
    case CertificateState::Found:
        issuedTo = facts.issuedTo;
        issuedBy = facts.issuedBy;
        expires = facts.expiresText;
        thumbprint = CertificateIdText(id);
        break;
    case CertificateState::NotFound:
        issuedTo = issuedBy = expires = "<not found>";
        thumbprint = CertificateIdText(id);
        break;
    case CertificateState::Error:
        issuedTo = issuedBy = expires = "<error>";
        thumbprint = CertificateIdText(id);
        break;
    }
    return " Issued To:\t " + issuedTo + "\r\n Issued By:\t " + issuedBy + "\r\n Expires On:\t " + expires +
           "\r\n Thumbprint:\t " + thumbprint + "\r\n";
}

ExpiryWarning ExpiryWarningFor(std::chrono::seconds remaining) {
    if (remaining < std::chrono::seconds::zero()) {
        return {ExpiryWarning::Level::Error, "Replication certificate is expired. <a>Learn more...</a>"};
    }
    // Any negative remaining time is an error, however small; from 30 days on there is no warning.
    if (remaining >= kWarningPeriod) return {};
    // The cast truncates toward zero: 47 hours gives 1 day, and anything under 24 hours gives 0,
    // which reads as expiring today.
    const auto days = std::chrono::duration_cast<std::chrono::days>(remaining).count();
    if (days == 0) return {ExpiryWarning::Level::Warning, "Replication certificate expires today. <a>Learn more...</a>"};
    return {ExpiryWarning::Level::Warning,
            "Replication certificate expires in " + std::to_string(days) + " days. <a>Learn more...</a>"};
}
