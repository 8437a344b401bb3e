#pragma once

// A CIM value: NULL, or a value of one supported CIM type (cim_type.h). Values are immutable and
// cheap to copy; embedded objects are shared read-only.
//
// Conventions:
// - uint64 and sint64 are carried as canonical decimal text (no sign for uint64, no leading
//   zeros), so they survive any transport exactly; GetString returns that text.
// - datetimes are carried as their DMTF text (datetime.h), validated on construction.
// - references are carried as object path text (object_path.h), validated on construction.
// - strings must be valid UTF-8.
//
// Typed reads are strict. Reading NULL with a scalar accessor throws Error(WBEM_E_NOT_FOUND);
// with an array accessor Error(WBEM_E_TYPE_MISMATCH); a value of an unsuitable type throws
// Error(WBEM_E_TYPE_MISMATCH). Integer reads accept any integer type whose value fits the result,
// and sint32 and uint32 are read as each other's bit pattern.

#include "platform/wmi/cim_type.h"
#include "platform/wmi/datetime.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::wmi {

class Object;

class Value {
public:
    /// NULL.
    Value() = default;

    static Value Null() { return {}; }
    /// Throws Error(WBEM_E_INVALID_PARAMETER) when the text is not valid UTF-8.
    static Value String(std::string text);
    static Value Boolean(bool value);
    static Value SInt8(std::int8_t value);
    static Value UInt8(std::uint8_t value);
    static Value SInt16(std::int16_t value);
    static Value UInt16(std::uint16_t value);
    static Value SInt32(std::int32_t value);
    static Value UInt32(std::uint32_t value);
    static Value SInt64(std::int64_t value);
    static Value UInt64(std::uint64_t value);
    /// A datetime from its DMTF text; malformed text throws Error(WBEM_E_INVALID_SYNTAX).
    static Value DateTime(std::string_view dmtf);
    static Value DateTime(const DmtfDateTime& value);
    /// A reference from object path text; a malformed path throws Error(WBEM_E_INVALID_OBJECT_PATH).
    static Value Reference(std::string_view path);
    static Value EmbeddedObject(Object object);
    /// Throws Error(WBEM_E_INVALID_PARAMETER) when an element is not valid UTF-8.
    static Value StringArray(std::vector<std::string> values);
    static Value SInt32Array(std::vector<std::int32_t> values);
    static Value UInt8Array(std::vector<std::uint8_t> values);
    static Value ObjectArray(std::vector<Object> objects);

    /// A value of `type` from text: string and reference as they stand, datetime as DMTF, every
    /// integer type as decimal ("-" for negatives, no other signs or spaces). Throws
    /// Error(WBEM_E_TYPE_MISMATCH) for other types and for text that does not fit the type.
    static Value FromText(CimType type, std::string_view text);

    /// CIM_EMPTY for NULL.
    CimType Type() const { return type_; }
    bool IsNull() const { return type_ == CIM_EMPTY; }

    /// The text of a string, datetime, reference, uint64 or sint64 value.
    const std::string& GetString() const;
    /// Nothing for NULL, else as GetString.
    std::optional<std::string> GetOptionalString() const;
    bool GetBoolean() const;
    std::int32_t GetSInt32() const;
    /// Nothing for NULL, else as GetSInt32.
    std::optional<std::int32_t> GetOptionalSInt32() const;
    std::uint32_t GetUInt32() const;
    std::int64_t GetSInt64() const;
    std::uint64_t GetUInt64() const;
    /// Any integer type I (int8_t ... uint64_t) under the rules above.
    template <class I> I GetInteger() const;
    DmtfDateTime GetDateTime() const;
    const Object& GetObject() const;
    const std::vector<std::string>& GetStringArray() const;
    const std::vector<std::int32_t>& GetSInt32Array() const;
    const std::vector<std::uint8_t>& GetUInt8Array() const;
    const std::vector<Object>& GetObjectArray() const;

    /// Same type and same content; objects compare by class name and property values.
    bool operator==(const Value& other) const;

    /// A short description for messages, e.g. "uint32 5" or "NULL".
    std::string Describe() const;

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, std::string,
                                 std::shared_ptr<const Object>, std::vector<std::string>,
                                 std::vector<std::int32_t>, std::vector<std::uint8_t>,
                                 std::shared_ptr<const std::vector<Object>>>;

    Value(CimType type, Storage storage) : type_(type), storage_(std::move(storage)) {}

    // The value of an integer-typed value widened; false when it is negative.
    bool IntegerParts(bool& negative, std::uint64_t& magnitude) const;
    [[noreturn]] void Mismatch(const char* wanted) const;

    CimType type_ = CIM_EMPTY;
    Storage storage_;
};

extern template std::int8_t Value::GetInteger<std::int8_t>() const;
extern template std::uint8_t Value::GetInteger<std::uint8_t>() const;
extern template std::int16_t Value::GetInteger<std::int16_t>() const;
extern template std::uint16_t Value::GetInteger<std::uint16_t>() const;
extern template std::int32_t Value::GetInteger<std::int32_t>() const;
extern template std::uint32_t Value::GetInteger<std::uint32_t>() const;
extern template std::int64_t Value::GetInteger<std::int64_t>() const;
extern template std::uint64_t Value::GetInteger<std::uint64_t>() const;

/// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

} // namespace platform::wmi
