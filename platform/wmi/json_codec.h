#pragma once

// JSON forms of values, objects and class definitions, for transport.
//
// A value's JSON form depends on its CIM type, which the receiver knows from the definition:
//   NULL -> null; string, datetime, reference -> JSON string; boolean -> true/false;
//   8- to 32-bit integers -> JSON number; uint64, sint64 -> JSON string of the decimal value
//   (exact beyond 2^53); object -> object form; arrays -> JSON arrays of the element forms.
// An object's form is {"class": NAME, "properties": {NAME: VALUE, ...}} with NULL properties left
// out, plus "server" and "namespace" when it has an origin. Decoding ignores other members of
// that object, but not unknown properties.
//
// Decoding failures throw Error: a JSON value of the wrong kind or out of range
// WBEM_E_TYPE_MISMATCH, an unknown class WBEM_E_INVALID_CLASS, an unknown property
// WBEM_E_NOT_FOUND, a malformed object form or nesting deeper than kMaxObjectDepth
// WBEM_E_INVALID_OBJECT. Messages name the property.

#include "platform/wmi/class_def.h"
#include "platform/wmi/object.h"
#include "platform/wmi/value.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace platform::wmi {

inline constexpr int kMaxObjectDepth = 32;

nlohmann::json ToJson(const Value& value);
nlohmann::json ToJson(const Object& object);
/// The class's own members in the schema file form (superclass by name).
nlohmann::json ToJson(const ClassDef& cls);

/// A value of `type` (embedded objects resolved by class name through `resolve`).
Value ValueFromJson(const nlohmann::json& json, CimType type, const ClassResolver& resolve);
/// An object whose class is named in the JSON and resolved through `resolve`.
Object ObjectFromJson(const nlohmann::json& json, const ClassResolver& resolve);
/// An object of a class the receiver already knows, such as a method's parameter object; the
/// JSON must name that class. Embedded objects are resolved through `resolve`.
Object ObjectFromJson(const nlohmann::json& json, std::shared_ptr<const ClassDef> cls,
                      const ClassResolver& resolve);

} // namespace platform::wmi
