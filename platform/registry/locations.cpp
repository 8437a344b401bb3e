/*
 * Maps each hive to its database file: both machine hives under MachineHiveRoot()/registry, the
 * user hive at an absolute TESSARO_HKCU path or the user config folder.
 */
#include "platform/registry/locations.h"
namespace platform::registry {

std::filesystem::path HiveFile(Hive hive) {
    switch (hive) {
    case Hive::LocalMachine: return MachineHiveRoot() / "registry" / "hklm.db";
    case Hive::ClassesRoot: return MachineHiveRoot() / "registry" / "hkcr.db";
    case Hive::CurrentUser: break;
    }
    if (auto file = AbsolutePathFromEnv("TESSARO_HKCU"); !file.empty()) return file;
    return UserConfigFolder() / "hkcu.db";
}

} // namespace platform::registry
