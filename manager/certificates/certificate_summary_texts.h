#pragma once

// The summaries of the certificate wizard: what a new self-signed or obtained certificate says.

#include "manager/certificates/certificate_info.h"

#include <string>

/// "Common name:\t...\r\n\r\nValid until:\t..." and the subject fields.
std::string SelfSignedSummaryText(const CertificateInfo& info);
/// As SelfSignedSummaryText with the issuer after the common name.
std::string ObtainedSummaryText(const CertificateInfo& info);

/// The alternative names joined by ", " when there are any, else the issued-to name.
std::string SummaryCommonName(const CertificateInfo& info);
/// The local date of a certificate time in the user's short format; empty when not valid.
std::string CertificateDateText(const CertificateDateTime& time);
