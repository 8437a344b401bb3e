#pragma once

// CIM type numbers as the management protocol exchanges them, and their names in schema files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::wmi {

using CimType = std::uint32_t;

inline constexpr CimType CIM_EMPTY = 0;
inline constexpr CimType CIM_SINT16 = 2;
inline constexpr CimType CIM_SINT32 = 3;
inline constexpr CimType CIM_REAL32 = 4;
inline constexpr CimType CIM_REAL64 = 5;
inline constexpr CimType CIM_STRING = 8;
inline constexpr CimType CIM_BOOLEAN = 11;
inline constexpr CimType CIM_OBJECT = 13;
inline constexpr CimType CIM_SINT8 = 16;
inline constexpr CimType CIM_UINT8 = 17;
inline constexpr CimType CIM_UINT16 = 18;
inline constexpr CimType CIM_UINT32 = 19;
inline constexpr CimType CIM_SINT64 = 20;
inline constexpr CimType CIM_UINT64 = 21;
inline constexpr CimType CIM_DATETIME = 101;
inline constexpr CimType CIM_REFERENCE = 102;
inline constexpr CimType CIM_CHAR16 = 103;
inline constexpr CimType CIM_FLAG_ARRAY = 0x2000;

constexpr bool IsArrayType(CimType type) { return (type & CIM_FLAG_ARRAY) != 0; }
constexpr CimType ElementType(CimType type) { return type & ~CIM_FLAG_ARRAY; }
constexpr CimType ArrayOf(CimType element) { return element | CIM_FLAG_ARRAY; }

/// True for the integer types of every width, signed and unsigned.
constexpr bool IsIntegerType(CimType type) {
    switch (type) {
    case CIM_SINT8: case CIM_UINT8: case CIM_SINT16: case CIM_UINT16:
    case CIM_SINT32: case CIM_UINT32: case CIM_SINT64: case CIM_UINT64:
        return true;
    default:
        return false;
    }
}

/// True for the types a value of this model can hold: NULL aside, the integers, boolean, string,
/// datetime, reference and embedded object, plus arrays of string, sint32, uint8 and object.
/// Reals and char16 have numbers but no values here.
bool IsSupportedType(CimType type);

/// The schema name of a supported type: "string", "uint32", "datetime", "object", "string[]"...;
/// "unknown" for anything else.
std::string CimTypeName(CimType type);

/// The supported type with that schema name (exact spelling), or nothing.
std::optional<CimType> CimTypeFromName(std::string_view name);

/// Case-insensitive ASCII comparison, the rule for class, property, method and key names.
bool EqualNames(std::string_view a, std::string_view b);
/// Case-insensitive ASCII ordering of names.
bool LessName(std::string_view a, std::string_view b);
/// True for a name made of ASCII letters, digits and '_', not starting with a digit, at most
/// 256 characters long.
bool IsIdentifier(std::string_view name);

} // namespace platform::wmi
