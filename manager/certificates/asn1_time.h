#pragma once

// Certificate times (ASN.1 UTCTime and GeneralizedTime) as local dates.

#include "manager/certificates/certificate_info.h"

struct asn1_string_st;

/// Null for an absent time. Throws SSLException "Invalid ASN1_TIME format." for a time the
/// library finds malformed and "Unknown ASN1_TIME format" for another type. The digits are read
/// as UTC (two-digit years below 50 are 20YY, else 19YY; fractions and zone suffixes ignored) and
/// converted to local time; a conversion that fails gives the invalid status.
CertificateDateTime Asn1TimeToLocal(const asn1_string_st* time);
