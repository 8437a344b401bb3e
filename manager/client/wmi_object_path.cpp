/*
 * Wraps the platform path builder and turns each of its errors into a ComException that carries
 * only the code. SingletonPath sets the class, makes the path a singleton and then renders it, in
 * that order.
 */
#include "manager/client/wmi_object_path.h"

#include "manager/client/exception.h"
#include "platform/wmi/error.h"

namespace {

template <class F>
auto Checked(F&& step) {
    try {
        return step();
    } catch (const platform::wmi::Error& error) {
        throw ComException(error.Code());
    }
}

} // namespace

void WMIObjectPath::SetClass(const std::string& name) {
    // The address is returned because Checked returns by value and would otherwise copy the path
    // object.
    Checked([&] { return &path_.SetClass(name); });
}

void WMIObjectPath::AddStringKey(const std::string& name, const std::string& value) {
    Checked([&] { return &path_.AddStringKey(name, value); });
}

void WMIObjectPath::MakeSingleton() {
    Checked([&] { return &path_.MakeSingleton(); });
}

std::string WMIObjectPath::GetText() const {
    return Checked([&] { return path_.GetText(); });
}

std::string WMIObjectPath::SingletonPath(const std::string& className) {
    WMIObjectPath path;
    // The class is set before MakeSingleton so that GetText has a class to write.
    path.SetClass(className);
    path.MakeSingleton();
    return path.GetText();
}
