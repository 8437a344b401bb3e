/*
 * Turns an HRESULT into display text using fixed tables of texts keyed by 32-bit code. HResultText
 * first handles two access-denied codes. It then tries the system lookup (COM codes, then Win32
 * codes either bare or inside the Win32 facility), followed by the management and URL-download
 * tables. Texts found in any of these get the code appended in hexadecimal. XML reader codes give
 * their text alone, and anything else falls back to the bare hexadecimal code. Each table is a
 * function-local static built on its first use and never changed afterwards.
 */
#include "manager/client/hresult_text.h"

#include "platform/base/text_format.h"
#include "platform/base/win32_error.h"
#include "platform/base/xmllite_codes.h"

#include <string_view>
#include <unordered_map>

namespace {

using TextTable = std::unordered_map<std::uint32_t, std::string_view>;

// Win32 error codes (by code) the console meets.
const TextTable& Win32Texts() {
    // Built once, on the first call. The values are string literals, so each string_view refers to
    // static storage. If two entries ever shared a key, the map would keep only the first one
    // listed. The keys are bare Win32 codes, reached either directly or through the low 16 bits of
    // a Win32-facility code.
    static const TextTable table = {
        {0, "The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
        {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_INVALID_HANDLE, "The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
        {ERROR_INVALID_DATA, "The data is invalid."},
        {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {ERROR_NOT_READY, "The device is not ready."},
        {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
        {ERROR_HANDLE_EOF, "Reached the end of the file."},
        {ERROR_NOT_SUPPORTED, "The request is not supported."},
        {ERROR_BAD_NETPATH, "The network path was not found."},
        {ERROR_FILE_EXISTS, "The file exists."},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
        {ERROR_BROKEN_PIPE, "The pipe has been ended."},
        {ERROR_DISK_FULL, "There is not enough space on the disk."},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
        {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
        {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
        {ERROR_BUSY, "The requested resource is in use."},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
        {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
        {ERROR_MORE_DATA, "More data is available."},
        {ERROR_WAIT_TIMEOUT, "The wait operation timed out."},
        {ERROR_NO_MORE_ITEMS, "No more data is available."},
        {ERROR_DIRECTORY, "The directory name is invalid."},
        {ERROR_NO_TOKEN, "An attempt was made to reference a token that does not exist."},
        {ERROR_BADDB, "The configuration registry database is corrupt."},
        {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running."},
        {ERROR_SERVICE_DISABLED,
         "The service cannot be started, either because it is disabled or because it has no enabled devices "
         "associated with it."},
        {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
        {ERROR_SERVICE_SPECIFIC_ERROR, "The service has returned a service-specific error code."},
        {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
        {ERROR_CANCELLED, "The operation was canceled by the user."},
        {ERROR_CONNECTION_REFUSED, "The remote computer refused the network connection."},
        {ERROR_NONE_MAPPED, "No mapping between account names and security IDs was done."},
        {ERROR_INVALID_SID, "The security ID structure is invalid."},
        {RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable."},
        {WSAEACCES, "An attempt was made to access a socket in a way forbidden by its access permissions."},
        {WSAEADDRINUSE, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
        {WSAEADDRNOTAVAIL, "The requested address is not valid in its context."},
        {RPC_S_CALL_FAILED, "The remote procedure call failed."},
        {EPT_S_NOT_REGISTERED, "There are no more endpoints available from the endpoint mapper."},
        {RPC_S_SEC_PKG_ERROR, "A security package specific error occurred."},
    };
    return table;
}

// COM and RPC codes outside the Win32 facility.
const TextTable& ComTexts() {
    // SystemText consults this table before the Win32 one, so it wins for any code that also fits
    // the bare 16-bit range. The 0x00000001 entry is such a code and is found here first.
    static const TextTable table = {
        {0x00000001, "Incorrect function."},
        {0x80004001, "Not implemented"},
        {0x80004002, "No such interface supported"},
        {0x80004003, "Invalid pointer"},
        {0x80004004, "Operation aborted"},
        {0x80004005, "Unspecified error"},
        {0x8000FFFF, "Catastrophic failure"},
        {0x80010108, "The object invoked has disconnected from its clients."},
        {0x80040110, "Class does not support aggregation (or class object is remote)"},
        {0x80040111, "ClassFactory cannot supply requested class"},
        {0x80040154, "Class not registered"},
        {0x80030001, "Unable to perform requested operation."},
        {0x8003001D, "A disk error occurred during a write operation."},
        {0x8003001E, "A disk error occurred during a read operation."},
    };
    return table;
}

// Management service codes.
const TextTable& WbemTexts() {
    // Tried only after SystemText finds nothing, and its texts get the hexadecimal suffix like the
    // system texts. Its keys are above 0xFFFF, do not match the Win32-facility mask and are absent
    // from the COM table, so SystemText returns null for all of them.
    static const TextTable table = {
        {0x80041001, "Generic failure"},
        {0x80041002, "Not found"},
        {0x80041004, "Provider failure"},
        {0x80041005, "Type mismatch"},
        {0x80041006, "Out of memory"},
        {0x80041007, "Invalid context"},
        {0x80041008, "Invalid parameter"},
        {0x80041009, "Not available"},
        {0x8004100A, "Critical error"},
        {0x8004100B, "Invalid stream"},
        {0x8004100C, "Not supported"},
        {0x8004100D, "Invalid superclass"},
        {0x8004100E, "Invalid namespace"},
        {0x8004100F, "Invalid object"},
        {0x80041010, "Invalid class"},
        {0x80041011, "Provider not found"},
        {0x80041013, "Provider load failure"},
        {0x80041014, "Initialization failure"},
        {0x80041015, "Transport failure"},
        {0x80041016, "Invalid operation"},
        {0x80041017, "Invalid query"},
        {0x80041019, "Already exists"},
        {0x8004101D, "Unexpected error"},
        {0x8004101E, "Illegal operation"},
        {0x80041021, "Invalid syntax"},
        {0x8004102A, "Invalid property"},
        {0x8004102E, "Invalid method"},
        {0x8004102F, "Invalid method parameters"},
        {0x80041032, "Call cancelled"},
        {0x80041033, "Shutting down"},
        {0x80041038, "Read only"},
        {0x8004103A, "Invalid object path"},
        {0x8004103B, "Out of disk space"},
        {0x8004103C, "The requested operation is not supported yet"},
        {0x80041045, "Server too busy"},
        {0x8004106C, "Quota violation"},
        {0x80043001, "Timed out"},
    };
    return table;
}

// URL download codes.
const TextTable& UrlTexts() {
    // Looked up after the management table and before the XML table. A hit is shown as its text
    // followed by the code, so 0x800C0002 gives its text then " (0x800C0002)".
    static const TextTable table = {
        {0x800C0002, "The URL is invalid."},
        {0x800C0003, "No Internet session has been established."},
        {0x800C0004, "Unable to connect to the target server."},
        {0x800C0005, "The system cannot locate the resource specified."},
        {0x800C0006, "The system cannot locate the object specified."},
        {0x800C0007, "No data is available for the requested resource."},
        {0x800C0008, "The download of the specified resource has failed."},
        {0x800C0009, "Authentication is required to access this resource."},
        {0x800C000A, "The server could not recognize the provided mime type."},
        {0x800C000B, "The operation was timed out."},
        {0x800C000C, "The server did not understand the request, or the request was invalid."},
        {0x800C000D, "The specified protocol is unknown."},
        {0x800C000E, "A security problem occurred."},
        {0x800C000F, "The system could not load the persisted data."},
        {0x800C0010, "Unable to instantiate the object."},
        {0x800C0014, "A redirection problem occurred."},
        {0x800C0015, "The requested resource is a directory, not a file."},
        {0x800C0016, "The requested resource could not be locked."},
        {0x800C0019, "Security certificate required to access this resource is invalid."},
        {0x800C0100, "The component download was declined by the user."},
        {0x800C0300, "The binding was terminated."},
    };
    return table;
}

// The XML reader's texts, one for every code of its six runs.
const TextTable& XmlTexts() {
    // Checked only after every suffixed table has missed. A hit is returned exactly as written,
    // with no code after it. Its keys fall outside the other tables' keys, so the order of lookups
    // does not change which text an XML code gets.
    static const TextTable table = {
        {0xC00CE01D, "character in character entity is not a decimal digit as was expected."},
        {0xC00CE01E, "character in character entity is not a hexadecimal digit as was expected."},
        {0xC00CE01F, "character entity has invalid Unicode value."},
        {0xC00CEE01, "unexpected end of input"},
        {0xC00CEE02, "unrecognized encoding"},
        {0xC00CEE03, "unable to switch the encoding"},
        {0xC00CEE04, "unrecognized input signature"},
        {0xC00CEE21, "whitespace expected"},
        {0xC00CEE22, "semicolon expected"},
        {0xC00CEE23, "'>' expected"},
        {0xC00CEE24, "quote expected"},
        {0xC00CEE25, "equal expected"},
        {0xC00CEE26, "well-formedness constraint: no '<' in attribute value"},
        {0xC00CEE27, "hexadecimal digit expected"},
        {0xC00CEE28, "decimal digit expected"},
        {0xC00CEE29, "'[' expected"},
        {0xC00CEE2A, "'(' expected"},
        {0xC00CEE2B, "illegal xml character"},
        {0xC00CEE2C, "illegal name character"},
        {0xC00CEE2D, "incorrect document syntax"},
        {0xC00CEE2E, "incorrect CDATA section syntax"},
        {0xC00CEE2F, "incorrect comment syntax"},
        {0xC00CEE30, "incorrect conditional section syntax"},
        {0xC00CEE31, "incorrect ATTLIST declaration syntax"},
        {0xC00CEE32, "incorrect DOCTYPE declaration syntax"},
        {0xC00CEE33, "incorrect ELEMENT declaration syntax"},
        {0xC00CEE34, "incorrect ENTITY declaration syntax"},
        {0xC00CEE35, "incorrect NOTATION declaration syntax"},
        {0xC00CEE36, "NDATA expected"},
        {0xC00CEE37, "PUBLIC expected"},
        {0xC00CEE38, "SYSTEM expected"},
        {0xC00CEE39, "name expected"},
        {0xC00CEE3A, "one root element"},
        {0xC00CEE3B, "well-formedness constraint: element type match"},
        {0xC00CEE3C, "well-formedness constraint: unique attribute spec"},
        {0xC00CEE3D, "text/xmldecl not at the beginning of input"},
        {0xC00CEE3E, "leading \"xml\""},
        {0xC00CEE3F, "incorrect text declaration syntax"},
        {0xC00CEE40, "incorrect xml declaration syntax"},
        {0xC00CEE41, "incorrect encoding name syntax"},
        {0xC00CEE42, "incorrect public identifier syntax"},
        {0xC00CEE43, "well-formedness constraint: pes in internal subset"},
        {0xC00CEE44, "well-formedness constraint: pes between declarations"},
        {0xC00CEE45, "well-formedness constraint: no recursion"},
        {0xC00CEE46, "entity content not well formed"},
        {0xC00CEE47, "well-formedness constraint: entity declared"},
        {0xC00CEE48, "well-formedness constraint: parsed entity"},
        {0xC00CEE49, "well-formedness constraint: no external entity references"},
        {0xC00CEE4A, "incorrect processing instruction syntax"},
        {0xC00CEE4B, "incorrect system identifier syntax"},
        {0xC00CEE4C, "'?' expected"},
        {0xC00CEE4D, "no ']]>' in element content"},
        {0xC00CEE4E, "not all chunks of value have been read"},
        {0xC00CEE4F, "DTD was found but is prohibited"},
        {0xC00CEE50, "xml:space attribute with invalid value"},
        {0xC00CEE61, "illegal qualified name character"},
        {0xC00CEE62, "multiple colons in qualified name"},
        {0xC00CEE63, "colon in name"},
        {0xC00CEE64, "declared prefix"},
        {0xC00CEE65, "undeclared prefix"},
        {0xC00CEE66, "non default namespace with empty uri"},
        {0xC00CEE67, "\"xml\" prefix is reserved and must have the http://www.w3.org/XML/1998/namespace URI"},
        {0xC00CEE68, "\"xmlns\" prefix is reserved for use by XML"},
        {0xC00CEE69, "xml namespace URI (http://www.w3.org/XML/1998/namespace) must be assigned only to prefix \"xml\""},
        {0xC00CEE6A, "xmlns namespace URI (http://www.w3.org/2000/xmlns/) is reserved and must not be used"},
        {0xC00CEE81, "element depth exceeds limit in XmlReaderProperty_MaxElementDepth"},
        {0xC00CEE82, "entity expansion exceeds limit in XmlReaderProperty_MaxEntityExpansion"},
        {0xC00CEF01, "writer: specified string is not whitespace"},
        {0xC00CEF02, "writer: namespace prefix is already declared with a different namespace"},
        {0xC00CEF03, "writer: cannot use prefix with empty namespace URI"},
        {0xC00CEF04, "writer: duplicate attribute"},
        {0xC00CEF05, "writer: can not redefine the xmlns prefix"},
        {0xC00CEF06, "writer: xml prefix must have the http://www.w3.org/XML/1998/namespace URI"},
        {0xC00CEF07, "writer: xml namespace URI (http://www.w3.org/XML/1998/namespace) must be assigned only to prefix \"xml\""},
        {0xC00CEF08, "writer: xmlns namespace URI (http://www.w3.org/2000/xmlns/) is reserved and must not be used"},
        {0xC00CEF09, "writer: namespace is not declared"},
        {0xC00CEF0A, "writer: invalid value of xml:space attribute (allowed values are \"default\" and \"preserve\")"},
        {0xC00CEF0B, "writer: performing the requested action would result in invalid XML document"},
        {0xC00CEF0C, "writer: input contains invalid or incomplete surrogate pair"},
    };
    return table;
}

// Returns the address of the mapped view, or nullptr when the code is absent, which lets callers
// chain lookups with a null test. The address stays valid because each table is a static that is
// never modified after it is built.
const std::string_view* Find(const TextTable& table, std::uint32_t code) {
    const auto found = table.find(code);
    return found == table.end() ? nullptr : &found->second;
}

// The system's own message table: Win32 codes (bare or in the Win32 facility) and COM codes.
const std::string_view* SystemText(std::uint32_t bits) {
    // The COM table is tried with the value as given, before either Win32 form is considered.
    if (const auto* text = Find(ComTexts(), bits)) return text;
    // A code whose high 16 bits are 0x8007 is looked up by its low 16 bits alone, so 0x80070002 is
    // searched as 2. If that misses, nullptr is returned at once and the bare form is not tried.
    if ((bits & 0xFFFF0000u) == 0x80070000u) return Find(Win32Texts(), bits & 0xFFFFu);
    // A value that fits in 16 bits is taken as a bare Win32 code. This is how 0 reaches the
    // table's success entry.
    if (bits <= 0xFFFFu) return Find(Win32Texts(), bits);
    // Anything else has no system text here, and HResultText goes on to the management and URL
    // tables.
    return nullptr;
}

} // namespace

// Worked cases: bits 0 miss the COM table, pass the 16-bit test and give "The operation completed
// successfully. (0x00000000)". Bits 0x12345678 are in no table and give "HRESULT 0x12345678".
std::string HResultText(HRESULT hr) {
    // The tables are keyed by the unsigned 32-bit value, so every lookup below uses bits, while
    // the two fixed cases compare hr itself.
    const std::uint32_t bits = HResultBits(hr);
    // These two are tested before any table, so they always get their short text with no code
    // suffix, whatever the tables hold.
    if (hr == WBEM_E_ACCESS_DENIED) return "WMI access denied.";
    if (hr == RPC_E_ACCESS_DENIED) return "RPC access denied.";
    const std::string_view* text = SystemText(bits);
    if (!text) text = Find(WbemTexts(), bits);
    if (!text) text = Find(UrlTexts(), bits);
    // "%.*s" with the view's size prints exactly the view's characters, because a string_view need
    // not end in a zero byte. "%8.8X" pads the code to eight upper-case hexadecimal digits, so 5
    // prints as 0x00000005.
    if (text) return platform::Format("%.*s (0x%8.8X)", static_cast<int>(text->size()), text->data(), bits);
    if (const auto* xml = Find(XmlTexts(), bits)) return std::string(*xml);
    // The fallback, used only when no table knows the code.
    return platform::Format("HRESULT 0x%8.8X", bits);
}
