#pragma once

// Class definitions: name, superclass chain, typed properties with key flags, and methods with
// typed in- and out-parameters. A definition is immutable once created and always held by
// shared_ptr, so that objects can keep their class alive.
//
// Names of classes, properties, methods and parameters compare case-insensitively and keep the
// spelling they were defined with.

#include "platform/wmi/cim_type.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wmi {

class ClassDef;
class Object;
class ObjectPath;

struct PropertyDef {
    std::string name;
    CimType type = CIM_STRING;
    bool key = false;
    /// For object and object[] only: the class every embedded object must be or derive from;
    /// empty accepts any class.
    std::string objectClass;

    bool operator==(const PropertyDef&) const = default;
};

/// What ClassDef::Create is given for one method. `out` holds "ReturnValue" when the method has
/// one.
struct MethodSpec {
    std::string name;
    bool isStatic = false;
    std::vector<PropertyDef> in;
    std::vector<PropertyDef> out;
};

/// What ClassDef::Create is given for one class, without its superclass.
struct ClassSpec {
    std::string name;
    /// Instances are addressed as `Class=@`; such a class has no keys.
    bool singleton = false;
    std::vector<PropertyDef> properties;
    std::vector<MethodSpec> methods;
};

/// Finds a class definition by name; returns null when there is none.
using ClassResolver = std::function<std::shared_ptr<const ClassDef>(std::string_view className)>;

/// The name of the class of method parameter objects.
inline constexpr std::string_view kParametersClass = "__PARAMETERS";
inline constexpr std::string_view kReturnValue = "ReturnValue";

class MethodDef {
public:
    const std::string& Name() const { return name_; }
    bool IsStatic() const { return static_; }
    /// The class that declares the method.
    const std::string& ClassName() const { return className_; }

    /// The in-parameters object's class (`__PARAMETERS`, one property per in-parameter, in
    /// declaration order); it has no properties when the method takes none.
    const std::shared_ptr<const ClassDef>& InSignature() const { return in_; }
    /// The out-parameters object's class, including "ReturnValue" when the method has one.
    const std::shared_ptr<const ClassDef>& OutSignature() const { return out_; }
    const std::vector<PropertyDef>& InParameters() const;
    const std::vector<PropertyDef>& OutParameters() const;
    /// The "ReturnValue" out-parameter, or null.
    const PropertyDef* ReturnValue() const;

    /// An in-parameters object with every parameter NULL, to be filled by the caller.
    Object SpawnInParameters() const;
    /// An out-parameters object with every parameter NULL, to be filled by the method.
    Object SpawnOutParameters() const;

private:
    friend class ClassDef;

    std::string name_;
    std::string className_;
    bool static_ = false;
    std::shared_ptr<const ClassDef> in_;
    std::shared_ptr<const ClassDef> out_;
};

class ClassDef : public std::enable_shared_from_this<ClassDef> {
public:
    /// Builds a definition below `superclass` (none for a root class). Throws
    /// Error(WBEM_E_INVALID_CLASS) naming the class and the offending member when a name is not an
    /// identifier, a property or method repeats one of the class or its ancestors, a type is not
    /// supported, a key has a type other than string, datetime, reference or integer, a key is
    /// added below a class that already has keys, a singleton has keys, `objectClass` is set on a
    /// non-object or is not an identifier, a parameter is a key or repeats within its list, a
    /// property name starts with "__", or "ReturnValue" is an in-parameter.
    static std::shared_ptr<const ClassDef> Create(ClassSpec classSpec,
                                                  std::shared_ptr<const ClassDef> superclass = nullptr);

    const std::string& Name() const { return name_; }
    /// Null for a root class.
    const std::shared_ptr<const ClassDef>& Superclass() const { return superclass_; }
    /// The ancestors' names, nearest first (`__DERIVATION`); empty for a root class.
    std::vector<std::string> Derivation() const;
    /// True when `className` is this class or one of its ancestors.
    bool InheritsFrom(std::string_view className) const;
    /// True for a singleton class or a class derived from one.
    bool IsSingleton() const;

    /// Every property, the root ancestor's first, then each class's own in declaration order.
    const std::vector<PropertyDef>& Properties() const { return properties_; }
    /// The number of leading entries of Properties() that come from ancestors.
    std::size_t InheritedPropertyCount() const { return inheritedCount_; }
    /// Index into Properties(), or nothing.
    std::optional<std::size_t> FindProperty(std::string_view name) const;
    /// Indexes of the key properties in Properties() order.
    const std::vector<std::size_t>& KeyIndexes() const { return keys_; }
    /// True when instances have a path: a singleton, or a class with keys.
    bool HasPath() const { return IsSingleton() || !keys_.empty(); }

    /// The class's own methods in declaration order.
    const std::vector<MethodDef>& OwnMethods() const { return methods_; }
    /// The method of that name declared here or by an ancestor, or null.
    const MethodDef* FindMethod(std::string_view name) const;
    /// As FindMethod; a missing method throws Error(WBEM_E_NOT_FOUND).
    const MethodDef& GetMethod(std::string_view name) const;

    /// A new instance with every property NULL.
    Object SpawnInstance() const;
    /// A new instance whose key properties hold the keys of `path` and all else NULL. Throws
    /// Error(WBEM_E_INVALID_OBJECT_PATH) when the path names another class, is not an instance
    /// path of this class (singleton form for a singleton, else exactly this class's keys), or a
    /// key value does not fit its property's type.
    Object InstanceFromPath(const ObjectPath& path) const;

private:
    ClassDef() = default;

    std::string name_;
    std::shared_ptr<const ClassDef> superclass_;
    bool singleton_ = false;
    std::vector<PropertyDef> properties_;
    std::size_t inheritedCount_ = 0;
    std::vector<std::size_t> keys_;
    std::vector<MethodDef> methods_;
};

} // namespace platform::wmi
