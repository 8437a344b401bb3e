#pragma once

// Instances: a class definition and one value per property. Put and Get are checked against the
// definition. System properties are computed and read-only:
//   __CLASS, __SUPERCLASS (NULL for a root class), __DERIVATION (string[]), __RELPATH (NULL when
//   the class has no path or a key is NULL), __SERVER and __NAMESPACE (NULL without an origin),
//   __PATH (NULL without an origin or a relative path).

#include "platform/wmi/class_def.h"
#include "platform/wmi/object_path.h"
#include "platform/wmi/value.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wmi {

class Object {
public:
    /// An instance of `cls` with every property NULL. A null class throws
    /// Error(WBEM_E_INVALID_PARAMETER).
    explicit Object(std::shared_ptr<const ClassDef> cls);

    const ClassDef& Class() const { return *class_; }
    const std::shared_ptr<const ClassDef>& ClassPtr() const { return class_; }
    const std::string& ClassName() const { return class_->Name(); }

    /// The property's value (NULL when unset). An unknown name throws Error(WBEM_E_NOT_FOUND).
    Value Get(std::string_view name) const;
    /// The property's CIM type, also for system properties; unknown names as Get.
    CimType GetType(std::string_view name) const;
    bool IsNull(std::string_view name) const { return Get(name).IsNull(); }

    /// Stores a value. An unknown name throws Error(WBEM_E_NOT_FOUND), a system property
    /// Error(WBEM_E_READ_ONLY), a value the property cannot hold Error(WBEM_E_TYPE_MISMATCH); the
    /// object is then unchanged. NULL fits every property. Besides the property's own type, a
    /// uint32 property takes a sint32 as its bit pattern (and the reverse), and datetime,
    /// reference, uint64 and sint64 properties take a string holding their text form. An embedded
    /// object must be, or derive from, the property's object class.
    void Put(std::string_view name, const Value& value);

    /// True when `className` is the object's class or one of its ancestors.
    bool InheritsFrom(std::string_view className) const { return class_->InheritsFrom(className); }

    /// The value of Properties()[index] of the class.
    const Value& ValueAt(std::size_t index) const { return values_.at(index); }

    /// The relative path made of the class name and the key values. Throws
    /// Error(WBEM_E_INVALID_OBJECT) when the class has no path or a key is NULL.
    ObjectPath RelativePath() const;
    /// The relative path with the origin's server and namespace; failures as RelativePath, and
    /// Error(WBEM_E_INVALID_OBJECT) without an origin.
    ObjectPath Path() const;

    /// Where the object lives, for __SERVER, __NAMESPACE and __PATH. Both parts must be valid
    /// path parts (ObjectPath::SetServer, SetNamespace), else Error(WBEM_E_INVALID_PARAMETER).
    void SetOrigin(std::string server, std::string nameSpace);
    const std::string& Server() const { return server_; }
    const std::string& Namespace() const { return namespace_; }

    /// Same class name, origin and property values.
    bool operator==(const Object& other) const;

private:
    std::shared_ptr<const ClassDef> class_;
    std::vector<Value> values_;
    std::string server_;
    std::string namespace_;
};

} // namespace platform::wmi
