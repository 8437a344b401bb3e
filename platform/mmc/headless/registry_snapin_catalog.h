#pragma once

// The snap-in catalog kept in the registry, as snap-in registrations write it:
//   HKLM\Software\Microsoft\MMC\Snapins\{clsid}         NameString (or the default value),
//                                                       About = {clsid}, subkey Standalone
//   HKLM\Software\Microsoft\MMC\NodeTypes\{type}\Extensions\Namespace
//                                                       one value per extension, named {clsid}
//   HKCR\CLSID\{clsid}\InprocServer32                   default value: the module's full path
// Every query reads the registry anew; keys that do not exist give empty answers, and entries
// whose names are not class ids are skipped.

#include "platform/mmc/headless/snapin_catalog.h"

namespace platform {

inline constexpr char kSnapinsKey[] = "Software\\Microsoft\\MMC\\Snapins";
inline constexpr char kNodeTypesKey[] = "Software\\Microsoft\\MMC\\NodeTypes";

class RegistrySnapinCatalog final : public SnapinCatalog {
public:
    std::vector<SnapinRegistration> Snapins() const override;
    std::optional<SnapinRegistration> Find(const CLSID& clsid) const override;
    std::vector<CLSID> NamespaceExtensions(const GUID& nodeType) const override;
    std::string ModulePath(const CLSID& clsid) const override;
};

} // namespace platform
