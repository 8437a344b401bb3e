/*
 * Implements the CIM Value: checked factory functions turn C++ values or text into a type tag plus
 * one variant alternative, and strict accessors read them back. Integers narrower than 64 bits are
 * stored widened to int64 or uint64, while 64-bit integers, datetimes and references are stored as
 * text. Integer reads go through IntegerParts, which splits any integer into a sign and a 64-bit
 * magnitude that FitsIn range-checks and Compose rebuilds. FromText parses text through the same
 * helpers, and every failed read goes through Mismatch, which picks the error code and uses
 * Describe for its message.
 */
#include "platform/wmi/value.h"

#include "platform/wmi/error.h"
#include "platform/wmi/object.h"
#include "platform/wmi/object_path.h"

#include <charconv>
#include <limits>
#include <type_traits>

namespace platform::wmi {

namespace {

// Decides whether a narrow integer lives in the int64 or the uint64 storage alternative.
bool IsSignedType(CimType type) {
    return type == CIM_SINT8 || type == CIM_SINT16 || type == CIM_SINT32 || type == CIM_SINT64;
}

// Reads "-?[0-9]+" wholly; false for anything else or a magnitude past 2^64-1.
bool ParseDecimal(std::string_view text, bool& negative, std::uint64_t& magnitude) {
    // A lone "-" leaves empty text and fails; a "+" sign, spaces or a second "-" fail the digit
    // loop. Leading zeros pass, so "007" yields magnitude 7.
    negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    // The digit loop has already passed, so from_chars can fail here only by overflow, e.g.
    // "18446744073709551616" reports result_out_of_range.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    // Turns "-0" into plain zero, so it fits unsigned types and prints as "0".
    if (magnitude == 0) negative = false;
    return true;
}

template <class I>
bool FitsIn(bool negative, std::uint64_t magnitude) {
    if (negative) {
        // Any negative magnitude is rejected for unsigned types; "-0" never reaches this because
        // ParseDecimal clears its sign.
        if constexpr (std::is_unsigned_v<I>) {
            return false;
        } else {
            // A negative value may reach one past max: for int8_t the limit is 127 + 1 = 128, so
            // -128 fits and -129 does not.
            return magnitude <= static_cast<std::uint64_t>(std::numeric_limits<I>::max()) + 1u;
        }
    }
    return magnitude <= static_cast<std::uint64_t>(std::numeric_limits<I>::max());
}

template <class I>
I Compose(bool negative, std::uint64_t magnitude) {
    if (!negative) return static_cast<I>(magnitude);
    // Two's complement negation in unsigned arithmetic avoids overflow at the minimum.
    return static_cast<I>(static_cast<std::int64_t>(~magnitude + 1u));
}

// Used both for the stored text of 64-bit values and for Describe.
std::string DecimalText(bool negative, std::uint64_t magnitude) {
    return (negative ? "-" : "") + std::to_string(magnitude);
}

// Absolute value computed unsigned, so INT64_MIN gives 2^63 instead of overflowing a signed
// negation.
std::uint64_t Magnitude(std::int64_t value) {
    return value < 0 ? ~static_cast<std::uint64_t>(value) + 1u : static_cast<std::uint64_t>(value);
}

} // namespace

// Walks one UTF-8 sequence per step: the lead byte fixes the length and the top payload bits, and
// each continuation byte must match 10xxxxxx and adds six bits.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t codePoint;
        // C0 and C1 are left out because they could only encode values below 0x80, an overlong
        // form.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end of the
        // text fails instead of reading past it.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Rejects overlong 3- and 4-byte forms, values past U+10FFFF that an F4 lead can still
        // produce, and surrogates: ED A0 80 decodes to 0xD800 and fails.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) ||
            codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

Value Value::String(std::string text) {
    if (!IsValidUtf8(text)) throw Error(WBEM_E_INVALID_PARAMETER, "string is not valid UTF-8");
    return Value(CIM_STRING, std::move(text));
}

Value Value::Boolean(bool value) { return Value(CIM_BOOLEAN, value); }
// Narrow integers are widened into the int64 or uint64 alternative that IntegerParts reads back.
Value Value::SInt8(std::int8_t value) { return Value(CIM_SINT8, std::int64_t{value}); }
Value Value::UInt8(std::uint8_t value) { return Value(CIM_UINT8, std::uint64_t{value}); }
Value Value::SInt16(std::int16_t value) { return Value(CIM_SINT16, std::int64_t{value}); }
Value Value::UInt16(std::uint16_t value) { return Value(CIM_UINT16, std::uint64_t{value}); }
Value Value::SInt32(std::int32_t value) { return Value(CIM_SINT32, std::int64_t{value}); }
Value Value::UInt32(std::uint32_t value) { return Value(CIM_UINT32, std::uint64_t{value}); }
// 64-bit integers are stored as decimal text; Magnitude keeps INT64_MIN from overflowing, giving
// "-9223372036854775808".
Value Value::SInt64(std::int64_t value) {
    return Value(CIM_SINT64, DecimalText(value < 0, Magnitude(value)));
}
Value Value::UInt64(std::uint64_t value) { return Value(CIM_UINT64, std::to_string(value)); }

// The parsed result is discarded: parsing only validates, and the caller's text is stored
// unchanged.
Value Value::DateTime(std::string_view dmtf) {
    ParseDmtfDateTime(dmtf);
    return Value(CIM_DATETIME, std::string(dmtf));
}

Value Value::DateTime(const DmtfDateTime& value) {
    return Value(CIM_DATETIME, FormatDmtfDateTime(value));
}

// As with DateTime, ObjectPath::Parse only validates and the text is stored as given.
Value Value::Reference(std::string_view path) {
    ObjectPath::Parse(path);
    return Value(CIM_REFERENCE, std::string(path));
}

// The object is moved into a shared const allocation, so copies of the Value share it.
Value Value::EmbeddedObject(Object object) {
    return Value(CIM_OBJECT, std::make_shared<const Object>(std::move(object)));
}

// Every element is checked before anything is stored, so one bad string rejects the whole array.
Value Value::StringArray(std::vector<std::string> values) {
    for (const auto& text : values) {
        if (!IsValidUtf8(text)) throw Error(WBEM_E_INVALID_PARAMETER, "string is not valid UTF-8");
    }
    return Value(ArrayOf(CIM_STRING), std::move(values));
}

Value Value::SInt32Array(std::vector<std::int32_t> values) {
    return Value(ArrayOf(CIM_SINT32), std::move(values));
}

Value Value::UInt8Array(std::vector<std::uint8_t> values) {
    return Value(ArrayOf(CIM_UINT8), std::move(values));
}

Value Value::ObjectArray(std::vector<Object> objects) {
    return Value(ArrayOf(CIM_OBJECT), std::make_shared<const std::vector<Object>>(std::move(objects)));
}

Value Value::FromText(CimType type, std::string_view text) {
    const auto mismatch = [type] {
        return Error(WBEM_E_TYPE_MISMATCH, "text is not a valid " + CimTypeName(type) + " value");
    };
    // Factory errors for bad UTF-8, bad DMTF text or a bad path are rethrown as
    // WBEM_E_TYPE_MISMATCH, so every rejected text reports one code.
    try {
        switch (type) {
        case CIM_STRING:
            return String(std::string(text));
        case CIM_DATETIME:
            return DateTime(text);
        case CIM_REFERENCE:
            return Reference(text);
        default:
            break;
        }
    } catch (const Error&) {
        throw mismatch();
    }
    // Booleans, embedded objects and arrays end here.
    if (!IsIntegerType(type)) {
        throw Error(WBEM_E_TYPE_MISMATCH, CimTypeName(type) + " values have no text form");
    }
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ParseDecimal(text, negative, magnitude)) throw mismatch();
    bool fits = false;
    switch (type) {
    case CIM_SINT8: fits = FitsIn<std::int8_t>(negative, magnitude); break;
    case CIM_UINT8: fits = FitsIn<std::uint8_t>(negative, magnitude); break;
    case CIM_SINT16: fits = FitsIn<std::int16_t>(negative, magnitude); break;
    case CIM_UINT16: fits = FitsIn<std::uint16_t>(negative, magnitude); break;
    case CIM_SINT32: fits = FitsIn<std::int32_t>(negative, magnitude); break;
    case CIM_UINT32: fits = FitsIn<std::uint32_t>(negative, magnitude); break;
    case CIM_SINT64: fits = FitsIn<std::int64_t>(negative, magnitude); break;
    case CIM_UINT64: fits = FitsIn<std::uint64_t>(negative, magnitude); break;
    default: break;
    }
    // For example CIM_UINT8 with "256" parses to magnitude 256, which fails FitsIn<uint8_t> and
    // throws.
    if (!fits) throw mismatch();
    // Reformatting makes stored 64-bit text canonical: "007" is stored as "7" and "-0" as "0".
    if (type == CIM_UINT64 || type == CIM_SINT64) return Value(type, DecimalText(negative, magnitude));
    if (IsSignedType(type)) return Value(type, Compose<std::int64_t>(negative, magnitude));
    return Value(type, magnitude);
}

void Value::Mismatch(const char* wanted) const {
    // The "[]" suffix is how array accessors are told apart here; only scalar reads of NULL get
    // WBEM_E_NOT_FOUND.
    if (IsNull() && !std::string_view(wanted).ends_with("[]")) {
        throw Error(WBEM_E_NOT_FOUND, std::string("NULL read as ") + wanted);
    }
    throw Error(WBEM_E_TYPE_MISMATCH, Describe() + " read as " + wanted);
}

const std::string& Value::GetString() const {
    // All five accepted types keep their value in the std::string alternative, so the std::get
    // below cannot fail after this check.
    if (type_ != CIM_STRING && type_ != CIM_DATETIME && type_ != CIM_REFERENCE && type_ != CIM_UINT64 &&
        type_ != CIM_SINT64) {
        Mismatch("string");
    }
    return std::get<std::string>(storage_);
}

std::optional<std::string> Value::GetOptionalString() const {
    // Only NULL becomes nullopt; a non-NULL value of another type still throws from GetString.
    if (IsNull()) return std::nullopt;
    return GetString();
}

bool Value::GetBoolean() const {
    if (type_ != CIM_BOOLEAN) Mismatch("boolean");
    return std::get<bool>(storage_);
}

bool Value::IntegerParts(bool& negative, std::uint64_t& magnitude) const {
    // Returns false for non-integer tags or stored 64-bit text that does not parse; IsSignedType
    // picks which narrow alternative to read.
    if (!IsIntegerType(type_)) return false;
    if (type_ == CIM_UINT64 || type_ == CIM_SINT64) {
        // 64-bit values are stored as text, so they are parsed back on every integer read.
        return ParseDecimal(std::get<std::string>(storage_), negative, magnitude);
    }
    if (IsSignedType(type_)) {
        const std::int64_t value = std::get<std::int64_t>(storage_);
        negative = value < 0;
        magnitude = Magnitude(value);
    } else {
        negative = false;
        magnitude = std::get<std::uint64_t>(storage_);
    }
    return true;
}

template <class I>
I Value::GetInteger() const {
    static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!IntegerParts(negative, magnitude)) Mismatch("integer");
    // The bit-pattern reads come before the range check: sint32 -1 read as uint32_t gives
    // 4294967295, and uint32 4294967295 read as int32_t gives -1.
    if constexpr (std::is_same_v<I, std::uint32_t>) {
        if (type_ == CIM_SINT32) return static_cast<std::uint32_t>(Compose<std::int32_t>(negative, magnitude));
    }
    if constexpr (std::is_same_v<I, std::int32_t>) {
        if (type_ == CIM_UINT32) return static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    }
    // Every other combination must fit: uint8 200 read as int8_t throws, while sint64 5 read as
    // uint8_t gives 5.
    if (!FitsIn<I>(negative, magnitude)) {
        throw Error(WBEM_E_TYPE_MISMATCH, Describe() + " is out of the range of the requested integer");
    }
    return Compose<I>(negative, magnitude);
}

// These eight instantiations back the extern declarations in the header; GetInteger for any other
// type would not link.
template std::int8_t Value::GetInteger<std::int8_t>() const;
template std::uint8_t Value::GetInteger<std::uint8_t>() const;
template std::int16_t Value::GetInteger<std::int16_t>() const;
template std::uint16_t Value::GetInteger<std::uint16_t>() const;
template std::int32_t Value::GetInteger<std::int32_t>() const;
template std::uint32_t Value::GetInteger<std::uint32_t>() const;
template std::int64_t Value::GetInteger<std::int64_t>() const;
template std::uint64_t Value::GetInteger<std::uint64_t>() const;

std::int32_t Value::GetSInt32() const { return GetInteger<std::int32_t>(); }

std::optional<std::int32_t> Value::GetOptionalSInt32() const {
    if (IsNull()) return std::nullopt;
    return GetSInt32();
}

std::uint32_t Value::GetUInt32() const { return GetInteger<std::uint32_t>(); }
std::int64_t Value::GetSInt64() const { return GetInteger<std::int64_t>(); }
std::uint64_t Value::GetUInt64() const { return GetInteger<std::uint64_t>(); }

DmtfDateTime Value::GetDateTime() const {
    if (type_ != CIM_DATETIME) Mismatch("datetime");
    // The stored DMTF text is parsed again on each call.
    return ParseDmtfDateTime(std::get<std::string>(storage_));
}

const Object& Value::GetObject() const {
    if (type_ != CIM_OBJECT) Mismatch("object");
    return *std::get<std::shared_ptr<const Object>>(storage_);
}

const std::vector<std::string>& Value::GetStringArray() const {
    if (type_ != ArrayOf(CIM_STRING)) Mismatch("string[]");
    return std::get<std::vector<std::string>>(storage_);
}

const std::vector<std::int32_t>& Value::GetSInt32Array() const {
    if (type_ != ArrayOf(CIM_SINT32)) Mismatch("sint32[]");
    return std::get<std::vector<std::int32_t>>(storage_);
}

const std::vector<std::uint8_t>& Value::GetUInt8Array() const {
    if (type_ != ArrayOf(CIM_UINT8)) Mismatch("uint8[]");
    return std::get<std::vector<std::uint8_t>>(storage_);
}

const std::vector<Object>& Value::GetObjectArray() const {
    if (type_ != ArrayOf(CIM_OBJECT)) Mismatch("object[]");
    return *std::get<std::shared_ptr<const std::vector<Object>>>(storage_);
}

bool Value::operator==(const Value& other) const {
    if (type_ != other.type_) return false;
    // Objects are compared by content, because comparing storage would compare only the shared
    // pointers.
    if (type_ == CIM_OBJECT) return GetObject() == other.GetObject();
    if (type_ == ArrayOf(CIM_OBJECT)) return GetObjectArray() == other.GetObjectArray();
    return storage_ == other.storage_;
}

std::string Value::Describe() const {
    if (IsNull()) return "NULL";
    const std::string name = CimTypeName(type_);
    if (type_ == CIM_BOOLEAN) return name + (GetBoolean() ? " true" : " false");
    if (IsIntegerType(type_)) {
        bool negative = false;
        std::uint64_t magnitude = 0;
        // The result is ignored because the tag was just checked to be an integer type.
        IntegerParts(negative, magnitude);
        return name + " " + DecimalText(negative, magnitude);
    }
    if (type_ == CIM_OBJECT) return "object of class '" + GetObject().ClassName() + "'";
    // Arrays and the remaining types are described by their type name alone.
    return name;
}

} // namespace platform::wmi
