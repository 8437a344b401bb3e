// The small text parsers: versions, URLs, CIM date-times, computer names, drive paths, GUIDs,
// hex and PEM text and the name validators. The first byte picks the parser. Each either
// refuses the text the way it documents or gives a result that survives writing it back.

#include "fuzz_input.h"

#include "manager/client/encoding.h"
#include "manager/client/exception.h"
#include "manager/client/url.h"
#include "manager/client/validators.h"
#include "manager/client/version.h"
#include "manager/client/wmi_datetime.h"
#include "platform/base/guid.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/wmi/computer_name.h"
#include "platform/wmi/datetime.h"
#include "platform/wmi/error.h"

#include <cstdlib>

namespace {

// Any version that parses must have no negative part; a SimpleException is the accepted way to
// refuse.
void VersionText(std::string_view text) {
    try {
        const Version v = ParseVersion(text);
        if (v.Major < 0 || v.Minor < 0 || v.Build < 0 || v.Revision < 0) std::abort();
    } catch (const SimpleException&) {
    }
}

// The components of a parsed URL are built back into an escaped URL and parsed again; only a
// Win32Exception counts as a refusal, on either pass.
void Url(std::string_view text, std::uint32_t flags) {
    UrlComponents parts;
    try {
        parts = CrackUrl(text, flags);
    } catch (const Win32Exception&) {
        return;
    }
    try {
        (void)CrackUrl(CreateUrl(parts, platform::ICU_ESCAPE));
    } catch (const Win32Exception&) {
    }
}

// The DMTF parser and the CIM date conversion both run on the same text, and their results are
// discarded: only a crash or an exception not caught here fails.
void DateTime(std::string_view text) {
    if (const auto parsed = platform::wmi::TryParseDmtfDateTime(text)) (void)parsed;
    try {
        (void)CimDateTimeToLocalDate(text);
    } catch (const Exception&) {
    } catch (const platform::wmi::Error&) {
    }
}

// A refusal must come with a message, and an accepted name must have a host.
void ComputerName(std::string_view text) {
    std::string error;
    const auto name = platform::wmi::ParseComputerName(text, &error);
    if (!name && error.empty()) std::abort();
    if (name && name->host.empty()) std::abort();
}

// A drive path must survive formatting and parsing again with the same drive and components. It is
// then mapped through a map that covers every letter, and the normalized result must stay at or
// under that letter's folder. For example, a path on drive C must land in /srv/drive_C or below
// it, so no component can lead out of that folder.
void DrivePath(std::string_view text) {
    const auto path = platform::ParseDrivePath(text);
    if (!path) return;
    const auto again = platform::ParseDrivePath(platform::FormatDrivePath(*path));
    if (!again || again->drive != path->drive || again->components != path->components) std::abort();

    // Built on the first call and reused by every later run.
    static const platform::InMemoryDriveMap map = [] {
        platform::InMemoryDriveMap m;
        for (char letter = 'A'; letter <= 'Z'; ++letter) m.Map(letter, std::string("/srv/drive_") + letter);
        return m;
    }();
    const auto local = platform::ToLocalPath(map, text);
    if (!local) std::abort();
    const std::string folder = std::string("/srv/drive_") + path->drive;
    const std::string localText = local->lexically_normal().string();
    if (localText != folder && localText.rfind(folder + "/", 0) != 0) std::abort();
}

// A GUID that parses must give back the same value after it is written with GuidText and parsed
// again.
void Guid(std::string_view text) {
    const auto guid = platform::ParseGuid(text);
    if (guid && platform::ParseGuid(GuidText(*guid)) != guid) std::abort();
}

// The hex and PEM decoders are tried separately, so a refusal by one still lets the other run.
// Decoded bytes must round-trip, with PEM written under the CERTIFICATE label.
void Encodings(std::string_view text) {
    try {
        const ByteBlock bytes = HexDecode(text);
        if (HexDecode(HexEncode(bytes)) != bytes) std::abort();
    } catch (const Exception&) {
    }
    try {
        const ByteBlock bytes = PemDecode(text);
        if (PemDecode(PemEncode("CERTIFICATE", bytes)) != bytes) std::abort();
    } catch (const Exception&) {
    }
}

// The validators only have to return without crashing; their answers are not checked.
void Names(std::string_view text) {
    (void)IsStandardHostName(text);
    (void)IsAccountName(text);
    (void)IsRepositoryName(text);
    (void)IsFolderName(text);
    (void)IsJobName(text);
    (void)IsAbsolutePath(text);
    (void)IsUrlPrefix(text);
    (void)IsReplicatorName(text);
    (void)IsPrintableAscii(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text = fuzz::Text(data + 1, size - 1);
    // The remainder by 8 picks the parser, and bit 0x80 does not change it. For example, a first
    // byte of 0x01 and one of 0x81 both choose the URL case, but only 0x81 passes ICU_DECODE. A
    // first byte of 7 reaches the validators through the default case.
    switch (data[0] % 8) {
    case 0: VersionText(text); break;
    case 1: Url(text, (data[0] & 0x80) ? platform::ICU_DECODE : 0); break;
    case 2: DateTime(text); break;
    case 3: ComputerName(text); break;
    case 4: DrivePath(text); break;
    case 5: Guid(text); break;
    case 6: Encodings(text); break;
    default: Names(text); break;
    }
    return 0;
}
