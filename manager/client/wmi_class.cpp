/*
 * Builds WMIClass objects over a shared class definition. WMIClassCache loads one class lazily
 * through the connection and then keeps it.
 */
#include "manager/client/wmi_class.h"

#include "manager/client/exception.h"
#include "manager/client/wmi_connection.h"

WMIClass::WMIClass(std::shared_ptr<const platform::wmi::ClassDef> definition)
    : WMIObject(definition ? WMIObject(platform::wmi::Object(definition)) : WMIObject()),
      definition_(std::move(definition)) {}

WMIClassCache::WMIClassCache(std::string className, WMIConnection* connection)
    : className_(std::move(className)), connection_(connection) {}

const WMIClass& WMIClassCache::GetClass() const {
    if (!loaded_) {
        if (!connection_) throw ComException(E_POINTER);
        class_ = connection_->GetClass(className_);
        // loaded_ is set only after GetClass returns, so a raised failure leaves the cache
        // unloaded and the next request loads again.
        loaded_ = true;
    }
    return class_;
}

WMIClass& WMIClassCache::GetClass() {
    // The non-const overload reuses the const one; class_ is a mutable member, so the referenced
    // object is not itself const.
    return const_cast<WMIClass&>(static_cast<const WMIClassCache&>(*this).GetClass());
}
