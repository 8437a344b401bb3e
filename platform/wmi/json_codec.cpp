/*
 * Converts values, instances and class definitions to and from nlohmann::json. Encoding walks a
 * Value by its CIM type, an Object by its class's property list and a ClassDef by its own members.
 * Decoding runs the other way through DecodeObject, DecodeValue and DecodeScalar, which call each
 * other for embedded objects and pass down a depth counter that bounds nesting. Classes named in
 * the JSON are looked up through the caller's ClassResolver, and property checks come from
 * Object::GetType and Put, whose errors reach the caller with the property name prefixed.
 */
#include "platform/wmi/json_codec.h"

#include "platform/wmi/error.h"

#include <string>

namespace platform::wmi {

using nlohmann::json;

namespace {

Object DecodeObject(const json& j, std::shared_ptr<const ClassDef> known, const ClassResolver& resolve, int depth);

[[noreturn]] void Mismatch(CimType type, const json& j) {
    throw Error(WBEM_E_TYPE_MISMATCH,
                std::string("expected ") + CimTypeName(type) + ", found JSON " + j.type_name());
}

// Decimal text of a JSON integer; false for anything else (floats included).
bool IntegerText(const json& j, std::string& text) {
    // The unsigned test comes first so that a value above the int64 range, such as
    // 18446744073709551615, is read as uint64 and printed exactly instead of going through
    // get<std::int64_t>.
    if (j.is_number_unsigned()) {
        text = std::to_string(j.get<std::uint64_t>());
        return true;
    }
    if (j.is_number_integer()) {
        text = std::to_string(j.get<std::int64_t>());
        return true;
    }
    return false;
}

Value DecodeScalar(const json& j, CimType type, const ClassResolver& resolve, int depth) {
    switch (type) {
    case CIM_BOOLEAN:
        if (!j.is_boolean()) Mismatch(type, j);
        return Value::Boolean(j.get<bool>());
    case CIM_STRING:
    case CIM_DATETIME:
    case CIM_REFERENCE:
    case CIM_UINT64:
    case CIM_SINT64:
        // 64-bit integers travel as strings, so a JSON number for a uint64 or sint64 is a mismatch
        // even when it would fit.
        if (!j.is_string()) Mismatch(type, j);
        return Value::FromText(type, j.get_ref<const std::string&>());
    case CIM_OBJECT:
        return Value::EmbeddedObject(DecodeObject(j, nullptr, resolve, depth + 1));
    default:
        break;
    }
    std::string text;
    // Only the 8- to 32-bit integer types reach this point. A JSON float such as 3.0 fails
    // IntegerText and is a mismatch, while an integer goes through Value::FromText as decimal
    // text, e.g. 300 for a uint8 becomes "300".
    if (!IsIntegerType(type) || !IntegerText(j, text)) Mismatch(type, j);
    return Value::FromText(type, text);
}

Value DecodeValue(const json& j, CimType type, const ClassResolver& resolve, int depth) {
    // A JSON null becomes NULL for any type, and this is checked before the type is validated, so
    // even an unsupported type accepts null.
    if (j.is_null()) return {};
    if (!IsSupportedType(type)) throw Error(WBEM_E_TYPE_MISMATCH, "unsupported CIM type " + std::to_string(type));
    if (!IsArrayType(type)) return DecodeScalar(j, type, resolve, depth);
    if (!j.is_array()) Mismatch(type, j);
    const CimType element = ElementType(type);
    // Only string, sint32 and uint8 element types have their own branch; every other element type
    // takes the default branch, where each item is decoded as an embedded object.
    switch (element) {
    case CIM_STRING: {
        std::vector<std::string> values;
        for (const json& item : j) values.push_back(DecodeScalar(item, element, resolve, depth).GetString());
        return Value::StringArray(std::move(values));
    }
    case CIM_SINT32: {
        std::vector<std::int32_t> values;
        for (const json& item : j) values.push_back(DecodeScalar(item, element, resolve, depth).GetSInt32());
        return Value::SInt32Array(std::move(values));
    }
    case CIM_UINT8: {
        std::vector<std::uint8_t> values;
        for (const json& item : j) {
            values.push_back(DecodeScalar(item, element, resolve, depth).GetInteger<std::uint8_t>());
        }
        return Value::UInt8Array(std::move(values));
    }
    default: {
        std::vector<Object> values;
        for (const json& item : j) values.push_back(DecodeObject(item, nullptr, resolve, depth + 1));
        return Value::ObjectArray(std::move(values));
    }
    }
}

Object DecodeObject(const json& j, std::shared_ptr<const ClassDef> known, const ClassResolver& resolve, int depth) {
    // The top-level object has depth 0 and each embedded level adds 1, so a chain of 33 nested
    // objects decodes and a 34th fails.
    if (depth > kMaxObjectDepth) throw Error(WBEM_E_INVALID_OBJECT, "objects nested too deeply");
    if (!j.is_object()) throw Error(WBEM_E_INVALID_OBJECT, std::string("expected an object, found JSON ") + j.type_name());
    const auto name = j.find("class");
    if (name == j.end() || !name->is_string()) throw Error(WBEM_E_INVALID_OBJECT, "object without a class name");
    const std::string& className = name->get_ref<const std::string&>();
    // With a known class, the JSON's class name must match it. Without one, the name is resolved,
    // and a missing resolver counts as an unknown class.
    if (known) {
        if (!EqualNames(known->Name(), className)) {
            throw Error(WBEM_E_INVALID_OBJECT, "expected an object of class '" + known->Name() + "'");
        }
    } else {
        known = resolve ? resolve(className) : nullptr;
        if (!known) throw Error(WBEM_E_INVALID_CLASS, "unknown class '" + className + "'");
    }
    Object object(known);
    if (const auto properties = j.find("properties"); properties != j.end()) {
        if (!properties->is_object()) throw Error(WBEM_E_INVALID_OBJECT, "'properties' is not a JSON object");
        for (const auto& [property, value] : properties->items()) {
            try {
                // GetType throws WBEM_E_NOT_FOUND for an unknown property before any decoding. A
                // system property name gets a type but is then refused by Put with
                // WBEM_E_READ_ONLY.
                object.Put(property, DecodeValue(value, object.GetType(property), resolve, depth));
            } catch (const Error& error) {
                // The code is kept and the property name is prepended, so a nested failure reads
                // "property 'a': property 'b': ..." from the outer object inward.
                throw Error(error.Code(), "property '" + property + "': " + error.what());
            }
        }
    }
    const auto server = j.find("server");
    const auto nameSpace = j.find("namespace");
    // An origin needs both members as strings; one without the other is rejected, matching ToJson,
    // which writes both or neither.
    if (server != j.end() || nameSpace != j.end()) {
        if (server == j.end() || nameSpace == j.end() || !server->is_string() || !nameSpace->is_string()) {
            throw Error(WBEM_E_INVALID_OBJECT, "an origin needs a server and a namespace");
        }
        try {
            object.SetOrigin(server->get<std::string>(), nameSpace->get<std::string>());
        } catch (const Error& error) {
            // SetOrigin's own failure code is replaced so that every malformed object form reports
            // WBEM_E_INVALID_OBJECT.
            throw Error(WBEM_E_INVALID_OBJECT, error.what());
        }
    }
    return object;
}

json MemberJson(const PropertyDef& member) {
    json j = {{"name", member.name}, {"type", CimTypeName(member.type)}};
    if (member.key) j["key"] = true;
    if (!member.objectClass.empty()) j["class"] = member.objectClass;
    return j;
}

json MembersJson(const std::vector<PropertyDef>& members, std::size_t from = 0) {
    json list = json::array();
    for (std::size_t i = from; i < members.size(); ++i) list.push_back(MemberJson(members[i]));
    return list;
}

} // namespace

json ToJson(const Value& value) {
    const CimType type = value.Type();
    // NULL is checked before the type switch, so a null value of any type, arrays included,
    // becomes JSON null.
    if (value.IsNull()) return nullptr;
    switch (type) {
    case CIM_BOOLEAN:
        return value.GetBoolean();
    case CIM_STRING:
    case CIM_DATETIME:
    case CIM_REFERENCE:
    case CIM_UINT64:
    case CIM_SINT64:
        return value.GetString();
    case CIM_SINT8:
    case CIM_SINT16:
    case CIM_SINT32:
        return value.GetSInt64();
    case CIM_UINT8:
    case CIM_UINT16:
    case CIM_UINT32:
        return value.GetUInt64();
    case CIM_OBJECT:
        return ToJson(value.GetObject());
    default:
        break;
    }
    // Only array types get here. As in DecodeValue, element types other than string, sint32 and
    // uint8 are written as lists of object forms.
    json list = json::array();
    switch (ElementType(type)) {
    case CIM_STRING:
        for (const auto& item : value.GetStringArray()) list.push_back(item);
        break;
    case CIM_SINT32:
        for (auto item : value.GetSInt32Array()) list.push_back(item);
        break;
    case CIM_UINT8:
        for (auto item : value.GetUInt8Array()) list.push_back(item);
        break;
    default:
        for (const auto& item : value.GetObjectArray()) list.push_back(ToJson(item));
        break;
    }
    return list;
}

json ToJson(const Object& object) {
    json properties = json::object();
    const auto& definitions = object.Class().Properties();
    // Properties and stored values share an index, because an Object sizes its value list to its
    // class's property list.
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const Value& value = object.ValueAt(i);
        if (!value.IsNull()) properties[definitions[i].name] = ToJson(value);
    }
    json j = {{"class", object.ClassName()}, {"properties", std::move(properties)}};
    if (!object.Server().empty()) {
        j["server"] = object.Server();
        j["namespace"] = object.Namespace();
    }
    return j;
}

json ToJson(const ClassDef& cls) {
    json j = {{"name", cls.Name()}};
    if (cls.Superclass()) j["superclass"] = cls.Superclass()->Name();
    // The flag is written only on the class where singleton status starts, not on a class that
    // gets it from a singleton superclass.
    if (cls.IsSingleton() && !(cls.Superclass() && cls.Superclass()->IsSingleton())) j["singleton"] = true;
    // The class's own properties are those at and after InheritedPropertyCount; with 2 inherited
    // out of 5 in all, only indexes 2, 3 and 4 are written.
    if (cls.Properties().size() > cls.InheritedPropertyCount()) {
        j["properties"] = MembersJson(cls.Properties(), cls.InheritedPropertyCount());
    }
    if (!cls.OwnMethods().empty()) {
        json methods = json::array();
        for (const MethodDef& method : cls.OwnMethods()) {
            json m = {{"name", method.Name()}};
            if (method.IsStatic()) m["static"] = true;
            if (!method.InParameters().empty()) m["in"] = MembersJson(method.InParameters());
            if (!method.OutParameters().empty()) m["out"] = MembersJson(method.OutParameters());
            methods.push_back(std::move(m));
        }
        j["methods"] = std::move(methods);
    }
    return j;
}

Value ValueFromJson(const json& j, CimType type, const ClassResolver& resolve) {
    return DecodeValue(j, type, resolve, 0);
}

Object ObjectFromJson(const json& j, const ClassResolver& resolve) {
    return DecodeObject(j, nullptr, resolve, 0);
}

Object ObjectFromJson(const json& j, std::shared_ptr<const ClassDef> cls, const ClassResolver& resolve) {
    // A null class is rejected here with WBEM_E_INVALID_PARAMETER, since DecodeObject would
    // otherwise resolve the class by name.
    if (!cls) throw Error(WBEM_E_INVALID_PARAMETER, "no class given for the object");
    return DecodeObject(j, std::move(cls), resolve, 0);
}

} // namespace platform::wmi
