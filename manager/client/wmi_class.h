#pragma once

// Class definitions of the provider, in hand (WMIClass) or loaded on first use (WMIClassCache).
// Operations that need a class definition take an IcWMIClassRef and accept either.

#include "manager/client/wmi_object.h"
#include "platform/wmi/class_def.h"

#include <memory>
#include <string>

class WMIClass;
class WMIConnection;

/// Something that yields a class definition.
class IcWMIClassRef {
public:
    virtual ~IcWMIClassRef() = default;
    /// The class definition; may load it (and raise the load's failure).
    virtual const WMIClass& GetClass() const = 0;
    virtual WMIClass& GetClass() = 0;
};

/// A WMIObject whose object is a class definition: its properties read as NULL (the class's
/// defaults), GetClassName is the class name, SpawnInstance makes an instance and
/// GetMethodParameters the in-parameters of one of its methods.
class WMIClass : public WMIObject, public IcWMIClassRef {
public:
    /// Empty.
    WMIClass() = default;
    /// A null definition gives an empty WMIClass.
    explicit WMIClass(std::shared_ptr<const platform::wmi::ClassDef> definition);

    /// The definition, or null when empty.
    const std::shared_ptr<const platform::wmi::ClassDef>& GetDefinition() const { return definition_; }

    /// This class itself.
    const WMIClass& GetClass() const override { return *this; }
    WMIClass& GetClass() override { return *this; }

private:
    std::shared_ptr<const platform::wmi::ClassDef> definition_;
};

/// The definition of one provider class, fetched through the connection on first use and kept
/// for the lifetime of the cache (a session's lifetime). A failed load leaves the cache unloaded,
/// so the next request tries again. Used on the connection's thread only.
class WMIClassCache : public IcWMIClassRef {
public:
    /// `connection` is not owned and must outlive the cache.
    WMIClassCache(std::string className, WMIConnection* connection);

    /// The class name, also the object path of the class's static methods.
    const std::string& GetClassName() const { return className_; }
    bool IsLoaded() const { return loaded_; }

    /// Loads the class with WMIConnection::GetClass on first use and raises its failures; a
    /// cache without a connection raises ComException(E_POINTER).
    const WMIClass& GetClass() const override;
    WMIClass& GetClass() override;

private:
    std::string className_;
    WMIConnection* connection_;
    mutable WMIClass class_;
    mutable bool loaded_ = false;
};
