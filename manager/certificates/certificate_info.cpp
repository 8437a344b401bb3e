/*
 * Builds CertificateInfo values for display: one predicting a self-signed certificate before it is
 * made, and one copied from the server's record. Field names differ between the sources (city
 * becomes locality, countryCode becomes country). Only the server record supplies certificate
 * text.
 */
#include "manager/certificates/certificate_info.h"

#include "manager/client/wmi_datetime.h"

CertificateInfo PreviewSelfSignedInfo(const RemoteCertificateSubject& subject) {
    CertificateInfo info;
    info.issuedTo = subject.commonName;
    info.issuedBy = subject.commonName;
    // If the local time cannot be converted to an OLE date, both ends are marked Invalid rather
    // than left Null. DATE counts days, so validityDays adds directly; for example, 365 gives a
    // date 365 days after now.
    if (const auto now = SystemTimeToOleDate(CurrentLocalTime())) {
        info.validFrom = CertificateDateTime::Valid(*now);
        info.validTo = CertificateDateTime::Valid(*now + subject.validityDays);
    } else {
        info.validFrom = info.validTo = CertificateDateTime::Invalid();
    }
    info.organization = subject.organization;
    info.organizationalUnit = subject.organizationUnit;
    info.country = subject.countryCode;
    info.state = subject.state;
    info.locality = subject.city;
    info.alternativeNames = subject.additionalNames;
    info.alternativeNames.push_back(subject.commonName);
    return info;
}

CertificateInfo InfoFromServerRecord(const RemoteCertificateInfo& record) {
    CertificateInfo info;
    info.issuedTo = record.issuedTo;
    info.issuedBy = record.issuedBy;
    info.validFrom = CertificateDateTime::Valid(record.validFrom);
    info.validTo = CertificateDateTime::Valid(record.validTo);
    info.organization = record.organization;
    info.organizationalUnit = record.organizationUnit;
    info.country = record.countryCode;
    info.state = record.state;
    info.locality = record.city;
    info.alternativeNames = record.alternativeDnsNames;
    // A preview has no certificate yet, so only this path fills the text.
    info.certificateText = record.base64Certificate;
    return info;
}
