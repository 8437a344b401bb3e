/*
 * Builds the summary texts as tab-separated label and value lines with a blank CRLF line between
 * them. The subject fields are added at the end, and the country code is shown through
 * CountryText.
 */
#include "manager/certificates/certificate_summary_texts.h"

#include "manager/certificates/country_list.h"
#include "manager/client/display_format.h"
#include "manager/client/text_lists.h"

namespace {

std::string SubjectLines(const CertificateInfo& info) {
    return "\r\n\r\nOrganization:\t" + info.organization + "\r\n\r\nOrganizational unit:\t" +
           info.organizationalUnit + "\r\n\r\nCity/locality:\t" + info.locality + "\r\n\r\nState/province:\t" +
           info.state + "\r\n\r\nCountry/region:\t" + CountryText(info.country);
}

} // namespace

std::string SummaryCommonName(const CertificateInfo& info) {
    // For example, the names a.example and b.example give "a.example, b.example". With no names,
    // issuedTo is shown.
    return info.alternativeNames.empty() ? info.issuedTo : JoinWith(info.alternativeNames, ", ");
}

std::string CertificateDateText(const CertificateDateTime& time) {
    // An Invalid or Null time leaves the value after its label empty.
    return time.IsValid() ? OleDateText(time.value) : std::string();
}

std::string SelfSignedSummaryText(const CertificateInfo& info) {
    return "Common name:\t" + SummaryCommonName(info) + "\r\n\r\nValid until:\t" + CertificateDateText(info.validTo) +
           SubjectLines(info);
}

std::string ObtainedSummaryText(const CertificateInfo& info) {
    return "Common name:\t" + SummaryCommonName(info) + "\r\n\r\nIssued by:\t" + info.issuedBy +
           "\r\n\r\nValid until:\t" + CertificateDateText(info.validTo) + SubjectLines(info);
}
