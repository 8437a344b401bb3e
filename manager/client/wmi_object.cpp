/*
 * Wraps a shared provider object with typed getters and setters. Each getter reads the raw value
 * through GetValue, which turns object-model errors into a ComException naming the property. It
 * then converts that value inside Convert, whose failures carry only the code. Each setter builds
 * a value, with Build attaching the property name when the build is refused, and writes it through
 * Put. Copies of a WMIObject share one object through the shared pointer.
 */
#include "manager/client/wmi_object.h"

#include "manager/client/exception.h"
#include "manager/client/wmi_datetime.h"
#include "platform/wmi/error.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <new>

namespace {

using platform::wmi::CimType;
using platform::wmi::Error;
using platform::wmi::Object;
using platform::wmi::Value;

constexpr HRESULT DISP_E_TYPEMISMATCH = HResult(0x80020005);
constexpr const char* kUnknownClass = "Unknown";

// Runs a conversion of the read rules; its failure is a ComException with an empty context.
template <class F>
auto Convert(F&& convert) {
    try {
        return convert();
    } catch (const Error& error) {
        throw ComException(error.Code());
    } catch (const std::bad_alloc&) {
        throw ComException(E_OUTOFMEMORY);
    }
}

// Used for a NULL read in GetBool, GetUInt32 and GetUInt64, so those failures name the property,
// unlike Convert's bare code.
[[noreturn]] void RaiseNullRead(std::string_view name) {
    throw ComException(WBEM_E_NOT_FOUND, nullptr, "Cannot get property '%s'", std::string(name).c_str());
}

// The types GetDateTime accepts; their string goes to the DMTF parser, which rejects text that is
// not a datetime.
bool IsTextType(CimType type) {
    return type == platform::wmi::CIM_STRING || type == platform::wmi::CIM_DATETIME ||
           type == platform::wmi::CIM_REFERENCE || type == platform::wmi::CIM_UINT64 ||
           type == platform::wmi::CIM_SINT64;
}

// Compares byte by byte after tolower; strings of different length are never equal.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// An integer type converts directly through GetInteger. A string is parsed as `textType` first, so
// "42" read by GetUInt32 becomes a uint32 value and then 42. Range and syntax checks are left to
// FromText and GetInteger.
template <class I>
I IntegerOf(const Value& value, CimType textType) {
    if (platform::wmi::IsIntegerType(value.Type())) return value.GetInteger<I>();
    if (value.Type() == platform::wmi::CIM_STRING) {
        return Value::FromText(textType, value.GetString()).template GetInteger<I>();
    }
    throw Error(WBEM_E_TYPE_MISMATCH, value.Describe() + " is not an integer");
}

template <class T>
void CheckArraySize(const std::vector<T>& values) {
    // An array longer than 4,294,967,295 elements is refused as out of memory before any value is
    // built.
    if (values.size() > std::numeric_limits<std::uint32_t>::max()) throw ComException(E_OUTOFMEMORY);
}

} // namespace

WMIObject::WMIObject(Object object) : object_(std::make_shared<Object>(std::move(object))) {}

Value WMIObject::GetValue(std::string_view name) const {
    // Copied so the message's %s gets a NUL-terminated string, which a string_view need not be.
    const std::string shown(name);
    if (!object_) throw ComException(E_POINTER, nullptr, "Cannot get property '%s'", shown.c_str());
    try {
        return object_->Get(name);
    } catch (const Error& error) {
        throw ComException(error.Code(), nullptr, "Cannot get property '%s'", shown.c_str());
    } catch (const std::bad_alloc&) {
        throw ComException(E_OUTOFMEMORY, nullptr, "Cannot get property '%s'", shown.c_str());
    }
}

void WMIObject::Put(std::string_view name, const Value& value) {
    const std::string shown(name);
    if (!object_) throw ComException(E_POINTER, nullptr, "Cannot set property '%s'", shown.c_str());
    try {
        object_->Put(name, value);
    } catch (const Error& error) {
        throw ComException(error.Code(), nullptr, "Cannot set property '%s'", shown.c_str());
    } catch (const std::bad_alloc&) {
        throw ComException(E_OUTOFMEMORY, nullptr, "Cannot set property '%s'", shown.c_str());
    }
}

// Goes through GetValue, so an unknown property or an empty object raises instead of returning.
bool WMIObject::IsNull(std::string_view name) const { return GetValue(name).IsNull(); }

std::string WMIObject::GetString(std::string_view name) const {
    const Value value = GetValue(name);
    return Convert([&] { return value.GetString(); });
}

std::optional<std::string> WMIObject::GetOptionalString(std::string_view name) const {
    const Value value = GetValue(name);
    return Convert([&] { return value.GetOptionalString(); });
}

bool WMIObject::GetBool(std::string_view name) const {
    const Value value = GetValue(name);
    // NULL is tested before Convert so the failure names the property.
    if (value.IsNull()) RaiseNullRead(name);
    return Convert([&] {
        // Tried in order: boolean, then the text "true" or "false" in any case, then uint64, then
        // any other integer or decimal text as sint64. So "5" gives true, and "yes" fails in the
        // parse.
        if (value.Type() == platform::wmi::CIM_BOOLEAN) return value.GetBoolean();
        if (value.Type() == platform::wmi::CIM_STRING) {
            const std::string& text = value.GetString();
            if (EqualsIgnoringCase(text, "true")) return true;
            if (EqualsIgnoringCase(text, "false")) return false;
        }
        // Tested apart because a uint64 above the sint64 maximum would not fit in the signed read
        // below.
        if (value.Type() == platform::wmi::CIM_UINT64) return value.GetUInt64() != 0;
        return IntegerOf<std::int64_t>(value, platform::wmi::CIM_SINT64) != 0;
    });
}

std::uint32_t WMIObject::GetUInt32(std::string_view name) const {
    const Value value = GetValue(name);
    if (value.IsNull()) RaiseNullRead(name);
    return Convert([&] { return IntegerOf<std::uint32_t>(value, platform::wmi::CIM_UINT32); });
}

std::optional<std::int32_t> WMIObject::GetOptionalInt32(std::string_view name) const {
    const Value value = GetValue(name);
    // NULL gives nothing here instead of raising.
    if (value.IsNull()) return std::nullopt;
    return Convert([&] { return IntegerOf<std::int32_t>(value, platform::wmi::CIM_SINT32); });
}

std::uint64_t WMIObject::GetUInt64(std::string_view name) const {
    const Value value = GetValue(name);
    if (value.IsNull()) RaiseNullRead(name);
    return Convert([&] { return IntegerOf<std::uint64_t>(value, platform::wmi::CIM_UINT64); });
}

DATE WMIObject::GetDateTime(std::string_view name) const {
    const Value value = GetValue(name);
    // The type is checked before the string is read; malformed text fails later, inside
    // CimDateTimeToLocalDate.
    if (!IsTextType(value.Type())) throw ComException(DISP_E_TYPEMISMATCH);
    return CimDateTimeToLocalDate(value.GetString());
}

WMIObject WMIObject::GetObject(std::string_view name) const {
    const Value value = GetValue(name);
    // The WMIObject(Object) constructor makes a new shared allocation, so the result is not shared
    // with anything else.
    return Convert([&] { return WMIObject(value.GetObject()); });
}

std::vector<WMIObject> WMIObject::GetObjectArray(std::string_view name) const {
    const Value value = GetValue(name);
    return Convert([&] {
        std::vector<WMIObject> objects;
        // Each element gets its own WMIObject and its own shared allocation.
        for (const Object& element : value.GetObjectArray()) objects.emplace_back(element);
        return objects;
    });
}

std::vector<std::string> WMIObject::GetStringArray(std::string_view name) const {
    const Value value = GetValue(name);
    return Convert([&] { return value.GetStringArray(); });
}

std::vector<std::int32_t> WMIObject::GetInt32Array(std::string_view name) const {
    const Value value = GetValue(name);
    return Convert([&] { return value.GetSInt32Array(); });
}

std::vector<std::uint8_t> WMIObject::GetByteArray(std::string_view name) const {
    const Value value = GetValue(name);
    return Convert([&] { return value.GetUInt8Array(); });
}

namespace {

// Builds the value to write; a value the model refuses (text that is not UTF-8) fails as the
// write itself would.
template <class F>
Value Build(std::string_view name, F&& build) {
    try {
        return build();
    } catch (const Error& error) {
        throw ComException(error.Code(), nullptr, "Cannot set property '%s'", std::string(name).c_str());
    }
}

} // namespace

void WMIObject::SetNull(std::string_view name) { Put(name, Value::Null()); }

void WMIObject::SetString(std::string_view name, const std::string& value) {
    Put(name, Build(name, [&] { return Value::String(value); }));
}

void WMIObject::SetOptionalString(std::string_view name, const std::optional<std::string>& value) {
    if (value) SetString(name, *value);
    else SetNull(name);
}

void WMIObject::SetBool(std::string_view name, bool value) { Put(name, Value::Boolean(value)); }

void WMIObject::SetUInt32(std::string_view name, std::uint32_t value) {
    // Bit pattern: 4,294,967,295 is written as -1.
    Put(name, Value::SInt32(static_cast<std::int32_t>(value)));
}

void WMIObject::SetDateTime(std::string_view name, DATE localDate) {
    // The conversion runs before Put, so a date that cannot be converted leaves the property as it
    // was.
    const std::string text = LocalDateToCimDateTime(localDate);
    Put(name, Value::String(text));
}

void WMIObject::SetObject(std::string_view name, const WMIObject& value) {
    // An empty object writes NULL instead of failing with E_POINTER.
    if (value.IsEmpty()) {
        SetNull(name);
        return;
    }
    Put(name, Value::EmbeddedObject(*value.object_));
}

void WMIObject::SetObjectArray(std::string_view name, const std::vector<WMIObject>& values) {
    // The size is checked before any element is touched.
    CheckArraySize(values);
    std::vector<Object> objects;
    objects.reserve(values.size());
    for (const WMIObject& element : values) {
        // Every element is checked before Put, so one empty element leaves the property unchanged.
        if (element.IsEmpty()) {
            throw ComException(E_POINTER, nullptr, "Cannot set property '%s'", std::string(name).c_str());
        }
        objects.push_back(*element.object_);
    }
    Put(name, Value::ObjectArray(std::move(objects)));
}

void WMIObject::SetStringArray(std::string_view name, const std::vector<std::string>& values) {
    CheckArraySize(values);
    Put(name, Build(name, [&] { return Value::StringArray(values); }));
}

void WMIObject::SetInt32Array(std::string_view name, const std::vector<std::int32_t>& values) {
    CheckArraySize(values);
    Put(name, Value::SInt32Array(values));
}

void WMIObject::SetByteArray(std::string_view name, const std::vector<std::uint8_t>& values) {
    CheckArraySize(values);
    Put(name, Value::UInt8Array(values));
}

bool WMIObject::IsA(std::string_view className) const {
    if (!object_) throw ComException(E_POINTER);
    return object_->InheritsFrom(className);
}

// Unlike IsA, an empty object does not raise here.
std::string WMIObject::GetClassName() const { return object_ ? object_->ClassName() : kUnknownClass; }

WMIObject WMIObject::SpawnInstance() const {
    if (!object_) throw ComException(E_POINTER, nullptr, "Cannot spawn instance of class '%s'", kUnknownClass);
    try {
        // Spawns from the object's class definition, so this works whether the object is an
        // instance or a class.
        return WMIObject(object_->Class().SpawnInstance());
    } catch (const Error& error) {
        throw ComException(error.Code(), nullptr, "Cannot spawn instance of class '%s'", GetClassName().c_str());
    }
}

WMIObject WMIObject::GetMethodParameters(std::string_view method) const {
    // Taken before the empty check, so the message for an empty object names "Unknown".
    const std::string className = GetClassName();
    const std::string methodName(method);
    if (!object_) {
        throw ComException(E_POINTER, nullptr, "Cannot get signature for WMI method '%s.%s'", className.c_str(),
                           methodName.c_str());
    }
    const platform::wmi::MethodDef* definition = object_->Class().FindMethod(method);
    if (!definition) {
        throw ComException(WBEM_E_NOT_FOUND, nullptr, "Cannot get signature for WMI method '%s.%s'",
                           className.c_str(), methodName.c_str());
    }
    try {
        return WMIObject(definition->SpawnInParameters());
    } catch (const Error& error) {
        // This failure names the parameters class, not the class that owns the method.
        throw ComException(error.Code(), nullptr, "Cannot spawn instance of class '%s'",
                           std::string(platform::wmi::kParametersClass).c_str());
    }
}
