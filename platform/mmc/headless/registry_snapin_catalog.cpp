/*
 * Reads the snap-in catalog from the registry on every call, opening keys read-only; Snapins and
 * Find both build registrations through ReadSnapin, so they accept the same names. A missing key
 * or a failed read gives an empty answer, never an error.
 */
#include "platform/mmc/headless/registry_snapin_catalog.h"

#include "platform/registry/registry.h"

namespace platform {

namespace {

using registry::Access;
using registry::Hive;
using registry::Key;

std::optional<SnapinRegistration> ReadSnapin(const Key& snapins, const std::string& name) {
    auto clsid = ParseGuid(name);
    // Only 38-character names, the braced class id form, are accepted, even when ParseGuid reads
    // the name.
    if (!clsid || name.size() != 38) return std::nullopt;
    Key key;
    if (snapins.Open(name, Access::Read, key) != ERROR_SUCCESS) return std::nullopt;
    SnapinRegistration registration;
    registration.clsid = *clsid;
    // A missing or empty NameString falls back to the default value; that read is unchecked, so
    // the name may stay empty.
    if (key.GetString("NameString", registration.name) != ERROR_SUCCESS || registration.name.empty())
        key.GetString("", registration.name);
    std::string about;
    if (key.GetString("About", about) == ERROR_SUCCESS) registration.about = ParseGuid(about);
    Key standalone;
    // Only whether the Standalone subkey exists matters.
    registration.standalone = key.Open("Standalone", Access::Read, standalone) == ERROR_SUCCESS;
    return registration;
}

} // namespace

std::vector<SnapinRegistration> RegistrySnapinCatalog::Snapins() const {
    std::vector<SnapinRegistration> result;
    Key snapins;
    if (Key::Open(Hive::LocalMachine, kSnapinsKey, Access::Read, snapins) != ERROR_SUCCESS) return result;
    std::vector<std::string> names;
    if (snapins.SubKeyNames(names) != ERROR_SUCCESS) return result;
    for (auto& name : names)
        if (auto registration = ReadSnapin(snapins, name)) result.push_back(std::move(*registration));
    return result;
}

std::optional<SnapinRegistration> RegistrySnapinCatalog::Find(const CLSID& clsid) const {
    Key snapins;
    if (Key::Open(Hive::LocalMachine, kSnapinsKey, Access::Read, snapins) != ERROR_SUCCESS) return std::nullopt;
    // Opens just the one subkey for this class id instead of enumerating them all.
    return ReadSnapin(snapins, GuidToString(clsid));
}

std::vector<CLSID> RegistrySnapinCatalog::NamespaceExtensions(const GUID& nodeType) const {
    std::vector<CLSID> result;
    Key key;
    const std::string path = std::string(kNodeTypesKey) + "\\" + GuidToString(nodeType) + "\\Extensions\\Namespace";
    if (Key::Open(Hive::LocalMachine, path, Access::Read, key) != ERROR_SUCCESS) return result;
    std::vector<registry::Value> values;
    if (key.Values(values) != ERROR_SUCCESS) return result;
    for (auto& value : values)
        if (auto clsid = ParseGuid(value.name); clsid && value.name.size() == 38) result.push_back(*clsid);
    return result;
}

std::string RegistrySnapinCatalog::ModulePath(const CLSID& clsid) const {
    Key key;
    const std::string path = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
    // The module path comes from the classes root, not from the MMC keys.
    if (Key::Open(Hive::ClassesRoot, path, Access::Read, key) != ERROR_SUCCESS) return {};
    std::string module;
    if (key.GetString("", module) != ERROR_SUCCESS) return {};
    return module;
}

} // namespace platform
