/*
 * Maps CIM type numbers to schema names and back. It uses one table of thirteen scalar types and a
 * list of the four element types that may form arrays, and IsSupportedType gates both directions.
 * It also provides the ASCII case-insensitive equality and ordering used for names, and the
 * identifier check.
 */
#include "platform/wmi/cim_type.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::wmi {

namespace {

constexpr std::array<std::pair<CimType, std::string_view>, 13> kScalarNames = {{
    {CIM_SINT8, "sint8"},
    {CIM_UINT8, "uint8"},
    {CIM_SINT16, "sint16"},
    {CIM_UINT16, "uint16"},
    {CIM_SINT32, "sint32"},
    {CIM_UINT32, "uint32"},
    {CIM_SINT64, "sint64"},
    {CIM_UINT64, "uint64"},
    {CIM_BOOLEAN, "boolean"},
    {CIM_STRING, "string"},
    {CIM_DATETIME, "datetime"},
    {CIM_REFERENCE, "reference"},
    {CIM_OBJECT, "object"},
}};

// Only these element types make supported arrays; ArrayOf(CIM_UINT32) is 0x2013, which is
// unsupported and named "unknown".
constexpr std::array<CimType, 4> kArrayElements = {CIM_STRING, CIM_SINT32, CIM_UINT8, CIM_OBJECT};

// Only A–Z are folded, so bytes outside ASCII compare exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool IsSupportedType(CimType type) {
    // The flag alone (0x2000) has element type 0 and is unsupported.
    if (IsArrayType(type)) {
        return std::find(kArrayElements.begin(), kArrayElements.end(), ElementType(type)) !=
               kArrayElements.end();
    }
    return std::any_of(kScalarNames.begin(), kScalarNames.end(),
                       [type](const auto& entry) { return entry.first == type; });
}

std::string CimTypeName(CimType type) {
    if (!IsSupportedType(type)) return "unknown";
    const CimType element = ElementType(type);
    for (const auto& [number, name] : kScalarNames) {
        // Example: 0x2008 has element CIM_STRING and the array flag, so it is named "string[]".
        if (number == element) return IsArrayType(type) ? std::string(name) + "[]" : std::string(name);
    }
    return "unknown";
}

std::optional<CimType> CimTypeFromName(std::string_view name) {
    bool array = false;
    // Requiring more than two characters means a bare "[]" is looked up unchanged and fails; the
    // match is case-sensitive, so "String" fails too.
    if (name.size() > 2 && name.substr(name.size() - 2) == "[]") {
        array = true;
        name.remove_suffix(2);
    }
    for (const auto& [number, text] : kScalarNames) {
        if (text == name) {
            const CimType type = array ? ArrayOf(number) : number;
            // A name in the table can still be rejected as an array: "uint32[]" yields nothing.
            if (!IsSupportedType(type)) return std::nullopt;
            return type;
        }
    }
    return std::nullopt;
}

bool EqualNames(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool LessName(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) {
                                            // The cast after folding sorts bytes 0x80 and above
                                            // after ASCII, not before it as a negative char would.
                                            return static_cast<unsigned char>(Lower(x)) <
                                                   static_cast<unsigned char>(Lower(y));
                                        });
}

bool IsIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 256) return false;
    if (name[0] >= '0' && name[0] <= '9') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

} // namespace platform::wmi
