#pragma once

// Typed access to provider objects: instances, method parameter objects, embedded objects and
// (through WMIClass) class definitions.
//
// Read rules, by the getter used:
//   GetString          text of a string (or of a datetime, reference or 64-bit integer, which
//                      travel as text); NULL fails with WBEM_E_NOT_FOUND, other types with
//                      WBEM_E_TYPE_MISMATCH
//   GetOptionalString  NULL gives nothing, else as GetString
//   GetBool            NULL fails with "Cannot get property '%s'" around WBEM_E_NOT_FOUND; a
//                      boolean as it is, an integer as non-zero, a text "true"/"false" (any case)
//                      or a decimal integer; anything else fails with WBEM_E_TYPE_MISMATCH
//   GetUInt32          NULL as GetBool; an integer that fits (sint32 as its bit pattern) or a
//                      decimal text
//   GetOptionalInt32   NULL gives nothing; an integer that fits (uint32 as its bit pattern) or
//                      a decimal text
//   GetUInt64          NULL as GetBool; a non-negative integer, or a text holding an unsigned
//                      decimal number (only digits, at most 18446744073709551615)
//   GetDateTime        must be text (else DISP_E_TYPEMISMATCH 0x80020005, NULL included): a DMTF datetime
//                      with any offset, given as a local OLE date (wmi_datetime.h)
//   GetObject          an embedded object (NULL fails with WBEM_E_NOT_FOUND)
//   Get...Array        exactly that array type; NULL fails with WBEM_E_TYPE_MISMATCH, so callers
//                      that accept a missing array test IsNull first
// Every read failure above other than a NULL boolean, uint32 or uint64 is a ComException with an
// empty context. A property the object does not have fails with "Cannot get property '%s'"
// around WBEM_E_NOT_FOUND. Every setter failure is "Cannot set property '%s'" around the code
// (WBEM_E_NOT_FOUND for an unknown property, WBEM_E_TYPE_MISMATCH for a value the property
// cannot hold, WBEM_E_INVALID_PARAMETER for text that is not UTF-8), except the datetime
// conversion failures of wmi_datetime.h.
//
// An empty WMIObject holds nothing: its getters and setters fail as above with E_POINTER, IsA
// raises ComException(E_POINTER) and GetClassName gives "Unknown".

#include "manager/client/datetime.h"
#include "platform/wmi/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class WMIObject {
public:
    /// Empty.
    WMIObject() = default;
    /// Holds `object`; copies of this WMIObject share it (a change through one is seen by all).
    explicit WMIObject(platform::wmi::Object object);
    explicit WMIObject(std::shared_ptr<platform::wmi::Object> object) : object_(std::move(object)) {}
    virtual ~WMIObject() = default;

    WMIObject(const WMIObject&) = default;
    WMIObject& operator=(const WMIObject&) = default;
    WMIObject(WMIObject&&) = default;
    WMIObject& operator=(WMIObject&&) = default;

    bool IsEmpty() const { return !object_; }
    /// The object held, or null.
    const std::shared_ptr<platform::wmi::Object>& GetCimObject() const { return object_; }

    /// True when the property is NULL.
    bool IsNull(std::string_view name) const;

    std::string GetString(std::string_view name) const;
    std::optional<std::string> GetOptionalString(std::string_view name) const;
    bool GetBool(std::string_view name) const;
    std::uint32_t GetUInt32(std::string_view name) const;
    std::optional<std::int32_t> GetOptionalInt32(std::string_view name) const;
    std::uint64_t GetUInt64(std::string_view name) const;
    /// A local date and time.
    DATE GetDateTime(std::string_view name) const;
    /// A new WMIObject holding a copy of the embedded object.
    WMIObject GetObject(std::string_view name) const;
    std::vector<WMIObject> GetObjectArray(std::string_view name) const;
    std::vector<std::string> GetStringArray(std::string_view name) const;
    std::vector<std::int32_t> GetInt32Array(std::string_view name) const;
    std::vector<std::uint8_t> GetByteArray(std::string_view name) const;

    void SetNull(std::string_view name);
    void SetString(std::string_view name, const std::string& value);
    /// Writes the text when present and NULL when absent.
    void SetOptionalString(std::string_view name, const std::optional<std::string>& value);
    void SetBool(std::string_view name, bool value);
    /// Written as the sint32 bit pattern, which a uint32 property stores as its value.
    void SetUInt32(std::string_view name, std::uint32_t value);
    /// Written as DMTF text in UTC (offset +000) of the local date and time.
    void SetDateTime(std::string_view name, DATE localDate);
    /// Embeds a copy of the object; an empty object writes NULL.
    void SetObject(std::string_view name, const WMIObject& value);
    /// Embeds copies; an empty element fails with E_POINTER.
    void SetObjectArray(std::string_view name, const std::vector<WMIObject>& values);
    void SetStringArray(std::string_view name, const std::vector<std::string>& values);
    void SetInt32Array(std::string_view name, const std::vector<std::int32_t>& values);
    void SetByteArray(std::string_view name, const std::vector<std::uint8_t>& values);

    /// True when the object's class is `className` or derives from it.
    bool IsA(std::string_view className) const;
    /// The object's class name, or "Unknown" when there is none.
    std::string GetClassName() const;
    /// A new instance of the object's class with every property NULL. Fails with "Cannot spawn
    /// instance of class '%s'".
    WMIObject SpawnInstance() const;
    /// The empty in-parameters object of a method of the object's class, to be filled with the
    /// setters (it has no properties when the method takes none). An unknown method fails with
    /// "Cannot get signature for WMI method '%s.%s'" around WBEM_E_NOT_FOUND.
    WMIObject GetMethodParameters(std::string_view method) const;

private:
    platform::wmi::Value GetValue(std::string_view name) const;
    void Put(std::string_view name, const platform::wmi::Value& value);

    std::shared_ptr<platform::wmi::Object> object_;
};
