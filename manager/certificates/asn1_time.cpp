/*
 * Converts an OpenSSL ASN1_TIME into a local certificate date. The year comes from the first two
 * or four digits, depending on the type, and five two-digit fields follow it. A field with a
 * non-digit gives the invalid status. The UTC fields go through a file-time round trip and a
 * time-zone conversion into an OLE date.
 */
#include "manager/certificates/asn1_time.h"

#include "manager/certificates/ssl_exception.h"
#include "manager/client/wmi_datetime.h"

#include <openssl/asn1.h>

#include <string_view>

namespace {

// The number written by `count` digits at `position`; -1 when they are not all digits.
int Digits(std::string_view text, std::size_t position, std::size_t count) {
    // The bounds check comes first, so a short string returns -1 instead of reading past its end.
    if (position + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        // Example: text "0930" with position 0 and count 4 builds 0, 9, 93 and then 930.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

CertificateDateTime Asn1TimeToLocal(const ASN1_TIME* time) {
    // An absent time gives the default-constructed value, which is different from the invalid
    // status.
    if (!time) return {};
    if (!ASN1_TIME_check(time)) throw SSLException("Invalid ASN1_TIME format.");
    const std::string_view text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                                static_cast<std::size_t>(ASN1_STRING_length(time)));

    int year = 0;
    std::size_t rest = 0;
    switch (ASN1_STRING_type(time)) {
    case V_ASN1_UTCTIME:
        year = Digits(text, 0, 2);
        // Example: "49" becomes 2049 and "50" becomes 1950. A -1 is left negative so that the
        // field check catches it.
        if (year >= 0) year += year < 50 ? 2000 : 1900;
        rest = 2;
        break;
    case V_ASN1_GENERALIZEDTIME:
        year = Digits(text, 0, 4);
        rest = 4;
        break;
    default:
        throw SSLException("Unknown ASN1_TIME format");
    }
    // Example: for the UTCTime "230115120000Z", rest is 2, which gives 2023, 01, 15, 12, 00, 00.
    // Anything after the seconds, such as 'Z' or fractions, is not read.
    const int fields[] = {year,
                          Digits(text, rest, 2),
                          Digits(text, rest + 2, 2),
                          Digits(text, rest + 4, 2),
                          Digits(text, rest + 6, 2),
                          Digits(text, rest + 8, 2)};
    for (const int field : fields)
        if (field < 0) return CertificateDateTime::Invalid();

    SYSTEMTIME utc;
    utc.wYear = static_cast<std::uint16_t>(fields[0]);
    utc.wMonth = static_cast<std::uint16_t>(fields[1]);
    utc.wDay = static_cast<std::uint16_t>(fields[2]);
    utc.wHour = static_cast<std::uint16_t>(fields[3]);
    utc.wMinute = static_cast<std::uint16_t>(fields[4]);
    utc.wSecond = static_cast<std::uint16_t>(fields[5]);
    try {
        // A throw anywhere in this conversion chain, or an empty OLE date, falls through to the
        // invalid status.
        const SYSTEMTIME local = SystemTimeToTzSpecificLocalTime(FileTimeToSystemTime(SystemTimeToFileTime(utc)));
        if (const auto date = SystemTimeToOleDate(local)) return CertificateDateTime::Valid(*date);
    } catch (const Exception&) {
    }
    return CertificateDateTime::Invalid();
}
