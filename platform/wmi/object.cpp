/*
 * Keeps an instance as a class definition plus a value list parallel to the class's property list,
 * so a property's index in the class is also its value's index. Get and GetType look up declared
 * properties first and then compute system properties from the class and the stored origin. Put
 * converts or rejects a value against the property definition before anything is stored.
 * RelativePath builds a path from the key values, and Path and __PATH add the origin on top of it.
 */
#include "platform/wmi/object.h"

#include "platform/wmi/error.h"

#include <array>

namespace platform::wmi {

namespace {

// Names that Put refuses as read-only and that GetType reports as strings, except __DERIVATION;
// comparison goes through EqualNames.
constexpr std::array<std::string_view, 7> kSystemProperties = {
    "__CLASS", "__SUPERCLASS", "__DERIVATION", "__RELPATH", "__PATH", "__SERVER", "__NAMESPACE"};

bool IsSystemProperty(std::string_view name) {
    for (std::string_view system : kSystemProperties) {
        if (EqualNames(system, name)) return true;
    }
    return false;
}

} // namespace

Object::Object(std::shared_ptr<const ClassDef> cls) : class_(std::move(cls)) {
    if (!class_) throw Error(WBEM_E_INVALID_PARAMETER, "object without a class");
    // Sizing here sets the invariant that values_ and Properties() share indexes for the object's
    // whole life; every value starts as NULL.
    values_.resize(class_->Properties().size());
}

Value Object::Get(std::string_view name) const {
    // Declared properties are searched before the system names, so a declared property named like
    // one would shadow it.
    if (const auto index = class_->FindProperty(name)) return values_[*index];
    if (EqualNames(name, "__CLASS")) return Value::String(ClassName());
    if (EqualNames(name, "__SUPERCLASS")) {
        return class_->Superclass() ? Value::String(class_->Superclass()->Name()) : Value();
    }
    if (EqualNames(name, "__DERIVATION")) return Value::StringArray(class_->Derivation());
    // An origin counts as present when the server is non-empty, which SetOrigin's validation of
    // the server guarantees.
    const bool hasOrigin = !server_.empty();
    if (EqualNames(name, "__SERVER")) return hasOrigin ? Value::String(server_) : Value();
    if (EqualNames(name, "__NAMESPACE")) return hasOrigin ? Value::String(namespace_) : Value();
    if (EqualNames(name, "__RELPATH") || EqualNames(name, "__PATH")) {
        const bool full = EqualNames(name, "__PATH");
        if (full && !hasOrigin) return {};
        // Path-building failures, such as a NULL key or a class without keys, give NULL here
        // instead of throwing.
        try {
            return Value::String(full ? Path().GetText() : RelativePath().GetText());
        } catch (const Error&) {
            return {};
        }
    }
    throw Error(WBEM_E_NOT_FOUND, "class '" + ClassName() + "' has no property '" + std::string(name) + "'");
}

CimType Object::GetType(std::string_view name) const {
    if (const auto index = class_->FindProperty(name)) return class_->Properties()[*index].type;
    if (EqualNames(name, "__DERIVATION")) return ArrayOf(CIM_STRING);
    if (IsSystemProperty(name)) return CIM_STRING;
    throw Error(WBEM_E_NOT_FOUND, "class '" + ClassName() + "' has no property '" + std::string(name) + "'");
}

void Object::Put(std::string_view name, const Value& value) {
    const auto index = class_->FindProperty(name);
    if (!index) {
        if (IsSystemProperty(name)) {
            throw Error(WBEM_E_READ_ONLY, "system property '" + std::string(name) + "' is read-only");
        }
        throw Error(WBEM_E_NOT_FOUND, "class '" + ClassName() + "' has no property '" + std::string(name) + "'");
    }
    const PropertyDef& property = class_->Properties()[*index];
    const auto mismatch = [&](const std::string& why) {
        return Error(WBEM_E_TYPE_MISMATCH, "property '" + property.name + "' of class '" + ClassName() +
                                               "' is " + CimTypeName(property.type) + ": " + why);
    };
    // NULL or the exact type is stored directly after the embedded-object class check. Array
    // elements are checked one by one, so one wrong element rejects the whole array.
    if (value.IsNull() || value.Type() == property.type) {
        if (!property.objectClass.empty() && value.Type() == CIM_OBJECT &&
            !value.GetObject().InheritsFrom(property.objectClass)) {
            throw mismatch("an object of class '" + value.GetObject().ClassName() + "' is not a " +
                           property.objectClass);
        }
        if (!property.objectClass.empty() && value.Type() == ArrayOf(CIM_OBJECT)) {
            for (const Object& element : value.GetObjectArray()) {
                if (!element.InheritsFrom(property.objectClass)) {
                    throw mismatch("an object of class '" + element.ClassName() + "' is not a " +
                                   property.objectClass);
                }
            }
        }
        // Assignment happens only after every check, which leaves the object unchanged on any
        // throw.
        values_[*index] = value;
        return;
    }
    // The 32-bit pair is converted by bit pattern through the getters, so a sint32 -1 put into a
    // uint32 property is stored as 4294967295.
    if (property.type == CIM_UINT32 && value.Type() == CIM_SINT32) {
        values_[*index] = Value::UInt32(value.GetUInt32());
        return;
    }
    if (property.type == CIM_SINT32 && value.Type() == CIM_UINT32) {
        values_[*index] = Value::SInt32(value.GetSInt32());
        return;
    }
    // Only a CIM_STRING source is parsed; a FromText failure is rethrown as a mismatch that names
    // the property's type.
    if (value.Type() == CIM_STRING &&
        (property.type == CIM_DATETIME || property.type == CIM_REFERENCE || property.type == CIM_UINT64 ||
         property.type == CIM_SINT64)) {
        try {
            values_[*index] = Value::FromText(property.type, value.GetString());
        } catch (const Error&) {
            throw mismatch("the text is not a valid " + CimTypeName(property.type));
        }
        return;
    }
    throw mismatch("cannot store " + value.Describe());
}

ObjectPath Object::RelativePath() const {
    ObjectPath path;
    path.SetClass(ClassName());
    // A singleton class's path is the class name with =@ and needs no keys.
    if (class_->IsSingleton()) return path.MakeSingleton();
    if (class_->KeyIndexes().empty()) {
        throw Error(WBEM_E_INVALID_OBJECT, "instances of class '" + ClassName() + "' have no path");
    }
    // Keys are added in the class's key order, but ObjectPath sorts them by name, so keys b=1 and
    // a="x" come out as Class.a="x",b=1.
    for (std::size_t index : class_->KeyIndexes()) {
        const PropertyDef& property = class_->Properties()[index];
        const Value& value = values_[index];
        if (value.IsNull()) {
            throw Error(WBEM_E_INVALID_OBJECT, "key '" + property.name + "' of class '" + ClassName() + "' is NULL");
        }
        try {
            if (value.Type() == CIM_STRING || value.Type() == CIM_DATETIME || value.Type() == CIM_REFERENCE) {
                path.AddStringKey(property.name, value.GetString());
            } else if (value.Type() == CIM_SINT8 || value.Type() == CIM_SINT16 || value.Type() == CIM_SINT32 ||
                       value.Type() == CIM_SINT64) {
                path.AddIntegerKey(property.name, value.GetSInt64());
            } else {
                path.AddUnsignedKey(property.name, value.GetUInt64());
            }
        } catch (const Error& error) {
            throw Error(WBEM_E_INVALID_OBJECT, "key '" + property.name + "' of class '" + ClassName() +
                                                   "' cannot be written in a path: " + error.what());
        }
    }
    return path;
}

ObjectPath Object::Path() const {
    if (server_.empty()) throw Error(WBEM_E_INVALID_OBJECT, "object of class '" + ClassName() + "' has no origin");
    ObjectPath path = RelativePath();
    path.SetServer(server_);
    path.SetNamespace(namespace_);
    return path;
}

void Object::SetOrigin(std::string server, std::string nameSpace) {
    // The origin is checked on a scratch path, so a bad server or namespace throws before either
    // member changes.
    ObjectPath check;
    check.SetServer(server);
    check.SetNamespace(nameSpace);
    server_ = std::move(server);
    namespace_ = std::move(nameSpace);
}

bool Object::operator==(const Object& other) const {
    // Class names are compared with plain string equality, not by definition pointer, and values
    // are compared element by element.
    return ClassName() == other.ClassName() && server_ == other.server_ && namespace_ == other.namespace_ &&
           values_ == other.values_;
}

} // namespace platform::wmi
