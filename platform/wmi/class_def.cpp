/*
 * Validates a ClassSpec and builds an immutable ClassDef. Create copies the superclass's property
 * and key lists, so Properties() is flat, and keeps the superclass pointer for chain walks in
 * Derivation, InheritsFrom, IsSingleton and FindMethod. Each method's in- and out-parameter lists
 * become their own __PARAMETERS classes, also built by Create, so parameter objects are spawned
 * like instances. Every spec violation throws Error(WBEM_E_INVALID_CLASS) with the class and
 * member named. InstanceFromPath turns an ObjectPath back into an instance with its key properties
 * filled.
 */
#include "platform/wmi/class_def.h"

#include "platform/wmi/error.h"
#include "platform/wmi/object.h"
#include "platform/wmi/object_path.h"

namespace platform::wmi {

namespace {

// Arrays, boolean and object are excluded, so no key is an array or an embedded object.
bool IsKeyType(CimType type) {
    return type == CIM_STRING || type == CIM_DATETIME || type == CIM_REFERENCE || IsIntegerType(type);
}

// Marked noreturn so a check can call it and fall through without a return.
[[noreturn]] void Invalid(const std::string& className, const std::string& what) {
    throw Error(WBEM_E_INVALID_CLASS, "class '" + className + "': " + what);
}

// Checks one property or parameter; `what` names it in messages ("property 'Name'").
void CheckMember(const std::string& className, const std::string& what, const PropertyDef& member) {
    if (!IsIdentifier(member.name)) Invalid(className, what + ": not a valid name");
    if (!IsSupportedType(member.type)) {
        Invalid(className, what + ": unsupported CIM type " + std::to_string(member.type));
    }
    if (!member.objectClass.empty()) {
        // ElementType lets both object and object[] name a class.
        if (ElementType(member.type) != CIM_OBJECT) {
            Invalid(className, what + ": only object types name an object class");
        }
        if (!IsIdentifier(member.objectClass)) Invalid(className, what + ": invalid object class name");
    }
}

void CheckParameters(const std::string& className, const MethodSpec& method,
                     const std::vector<PropertyDef>& parameters, const char* direction) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const PropertyDef& parameter = parameters[i];
        const std::string what = "method '" + method.name + "': " + direction + "-parameter '" +
                                 parameter.name + "'";
        CheckMember(className, what, parameter);
        if (parameter.key) Invalid(className, what + ": parameters cannot be keys");
        // Each parameter is compared case-insensitively with the earlier ones, so "Name" after
        // "name" is reported at the second one.
        for (std::size_t j = 0; j < i; ++j) {
            if (EqualNames(parameters[j].name, parameter.name)) Invalid(className, what + ": defined twice");
        }
    }
}

// Builds a root class with no methods; because it goes through Create, each parameter is checked
// again, and a name starting with "__" is rejected under the class name __PARAMETERS.
std::shared_ptr<const ClassDef> Signature(std::vector<PropertyDef> parameters) {
    return ClassDef::Create(ClassSpec{std::string(kParametersClass), false, std::move(parameters), {}});
}

} // namespace

const std::vector<PropertyDef>& MethodDef::InParameters() const { return in_->Properties(); }
const std::vector<PropertyDef>& MethodDef::OutParameters() const { return out_->Properties(); }

const PropertyDef* MethodDef::ReturnValue() const {
    const auto index = out_->FindProperty(kReturnValue);
    return index ? &out_->Properties()[*index] : nullptr;
}

Object MethodDef::SpawnInParameters() const { return in_->SpawnInstance(); }
Object MethodDef::SpawnOutParameters() const { return out_->SpawnInstance(); }

std::shared_ptr<const ClassDef> ClassDef::Create(ClassSpec classSpec, std::shared_ptr<const ClassDef> superclass) {
    const std::string& name = classSpec.name;
    if (!IsIdentifier(name)) Invalid(name, "not a valid class name");
    // Plain new because the constructor is private; the shared_ptr is needed later by
    // shared_from_this in SpawnInstance.
    std::shared_ptr<ClassDef> cls(new ClassDef());
    cls->name_ = name;
    cls->singleton_ = classSpec.singleton;
    if (superclass) {
        // Inherited properties come first and keep their indexes, so key indexes copied from the
        // superclass stay valid here.
        cls->properties_ = superclass->properties_;
        cls->keys_ = superclass->keys_;
        cls->inheritedCount_ = superclass->properties_.size();
    }
    // Taken before the class's own properties are added, so a class without inherited keys may
    // declare several keys of its own.
    const bool inheritedKeys = !cls->keys_.empty();
    for (PropertyDef& property : classSpec.properties) {
        const std::string what = "property '" + property.name + "'";
        CheckMember(name, what, property);
        if (property.name.starts_with("__")) Invalid(name, what + ": names starting with '__' are reserved");
        // The flat list covers ancestors and earlier own properties alike, case-insensitively.
        if (cls->FindProperty(property.name)) Invalid(name, what + ": defined twice or by a superclass");
        if (property.key) {
            if (!IsKeyType(property.type)) Invalid(name, what + ": a key must be a string, datetime, reference or integer");
            if (inheritedKeys) Invalid(name, what + ": the superclass already defines the keys");
            // Records the index the property is about to receive; with 3 inherited properties, the
            // first own key becomes index 3.
            cls->keys_.push_back(cls->properties_.size());
        }
        cls->properties_.push_back(std::move(property));
    }
    // Set before the singleton check below, because IsSingleton walks this chain and must see
    // singleton ancestors.
    cls->superclass_ = std::move(superclass);
    if (cls->IsSingleton() && !cls->keys_.empty()) Invalid(name, "a singleton class cannot have keys");

    for (MethodSpec& method : classSpec.methods) {
        const std::string what = "method '" + method.name + "'";
        if (!IsIdentifier(method.name)) Invalid(name, what + ": not a valid name");
        // FindMethod walks ancestors too, so reusing an inherited method name is rejected.
        if (cls->FindMethod(method.name) != nullptr) Invalid(name, what + ": defined twice or by a superclass");
        CheckParameters(name, method, method.in, "in");
        CheckParameters(name, method, method.out, "out");
        for (const PropertyDef& parameter : method.in) {
            if (EqualNames(parameter.name, kReturnValue)) Invalid(name, what + ": ReturnValue is an out-parameter");
        }
        MethodDef def;
        def.name_ = method.name;
        def.className_ = name;
        def.static_ = method.isStatic;
        // The parameter lists are moved out only after both checks have passed.
        def.in_ = Signature(std::move(method.in));
        def.out_ = Signature(std::move(method.out));
        cls->methods_.push_back(std::move(def));
    }
    return cls;
}

std::vector<std::string> ClassDef::Derivation() const {
    std::vector<std::string> names;
    // Starts at the superclass, so the class's own name is not included.
    for (const ClassDef* cls = superclass_.get(); cls != nullptr; cls = cls->superclass_.get()) {
        names.push_back(cls->name_);
    }
    return names;
}

bool ClassDef::InheritsFrom(std::string_view className) const {
    for (const ClassDef* cls = this; cls != nullptr; cls = cls->superclass_.get()) {
        if (EqualNames(cls->name_, className)) return true;
    }
    return false;
}

bool ClassDef::IsSingleton() const {
    for (const ClassDef* cls = this; cls != nullptr; cls = cls->superclass_.get()) {
        if (cls->singleton_) return true;
    }
    return false;
}

std::optional<std::size_t> ClassDef::FindProperty(std::string_view name) const {
    for (std::size_t i = 0; i < properties_.size(); ++i) {
        if (EqualNames(properties_[i].name, name)) return i;
    }
    return std::nullopt;
}

const MethodDef* ClassDef::FindMethod(std::string_view name) const {
    // The class's own methods are searched before its ancestors'.
    for (const ClassDef* cls = this; cls != nullptr; cls = cls->superclass_.get()) {
        for (const MethodDef& method : cls->methods_) {
            if (EqualNames(method.Name(), name)) return &method;
        }
    }
    return nullptr;
}

const MethodDef& ClassDef::GetMethod(std::string_view name) const {
    if (const MethodDef* method = FindMethod(name)) return *method;
    throw Error(WBEM_E_NOT_FOUND, "class '" + name_ + "' has no method '" + std::string(name) + "'");
}

Object ClassDef::SpawnInstance() const { return Object(shared_from_this()); }

Object ClassDef::InstanceFromPath(const ObjectPath& path) const {
    const auto invalid = [this](const std::string& what) {
        return Error(WBEM_E_INVALID_OBJECT_PATH, "path of class '" + name_ + "': " + what);
    };
    // The class name compares case-insensitively.
    if (!EqualNames(path.ClassName(), name_)) throw invalid("names class '" + path.ClassName() + "'");
    Object instance = SpawnInstance();
    if (IsSingleton()) {
        if (!path.IsSingleton()) throw invalid("a singleton is addressed as " + name_ + "=@");
        return instance;
    }
    if (keys_.empty()) throw invalid("instances of this class have no path");
    // Equal counts, together with finding each class key below, leave no room for extra keys in
    // the path.
    if (path.IsSingleton() || path.Keys().size() != keys_.size()) {
        throw invalid("expected exactly the keys of the class");
    }
    for (std::size_t index : keys_) {
        const PropertyDef& property = properties_[index];
        const ObjectPath::Key* key = path.FindKey(property.name);
        if (key == nullptr) throw invalid("key '" + property.name + "' missing");
        // String, datetime and reference keys must arrive as string values and all others must
        // not, so an integer key written as a string is rejected.
        const bool textKey = property.type == CIM_STRING || property.type == CIM_DATETIME ||
                             property.type == CIM_REFERENCE;
        if (textKey != key->isString) throw invalid("key '" + property.name + "' has the wrong kind of value");
        try {
            instance.Put(property.name, Value::FromText(property.type, key->value));
        } catch (const Error&) {
            throw invalid("key '" + property.name + "' does not fit its type " + CimTypeName(property.type));
        }
    }
    return instance;
}

} // namespace platform::wmi
