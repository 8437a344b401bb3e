/*
 * Implements the base catalog's lookup and the in-memory catalog, whose maps and list are filled
 * by Add, AddExtension and SetModule and read back by the overrides.
 */
#include "platform/mmc/headless/snapin_catalog.h"

#include <algorithm>

namespace platform {

std::optional<SnapinRegistration> SnapinCatalog::Find(const CLSID& clsid) const {
    // Linear search over a fresh copy of Snapins(); the first matching class id wins.
    for (auto& registration : Snapins())
        if (registration.clsid == clsid) return registration;
    return std::nullopt;
}

void MemorySnapinCatalog::Add(SnapinRegistration registration) {
    // Adding a class id again replaces its entry and moves it to the end, so Snapins() follows the
    // latest Add.
    std::erase_if(snapins_, [&](const SnapinRegistration& r) { return r.clsid == registration.clsid; });
    snapins_.push_back(std::move(registration));
}

void MemorySnapinCatalog::AddExtension(const GUID& nodeType, const CLSID& extension) {
    auto& list = extensions_[nodeType];
    // A repeated extension is ignored and keeps its first position.
    if (std::find(list.begin(), list.end(), extension) == list.end()) list.push_back(extension);
}

void MemorySnapinCatalog::SetModule(const CLSID& clsid, std::string path) { modules_[clsid] = std::move(path); }

std::vector<SnapinRegistration> MemorySnapinCatalog::Snapins() const { return snapins_; }

std::vector<CLSID> MemorySnapinCatalog::NamespaceExtensions(const GUID& nodeType) const {
    auto found = extensions_.find(nodeType);
    return found == extensions_.end() ? std::vector<CLSID>{} : found->second;
}

std::string MemorySnapinCatalog::ModulePath(const CLSID& clsid) const {
    auto found = modules_.find(clsid);
    return found == modules_.end() ? std::string() : found->second;
}

} // namespace platform
