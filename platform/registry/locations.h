#pragma once

// Where the hive files live. Everything is computed from the environment on every call (nothing
// is cached), so a test can point the hives at a temporary folder.

#include "platform/base/system_root.h"
#include "platform/registry/registry.h"

#include <filesystem>

namespace platform::registry {

/// The file of `hive`:
///   HKEY_LOCAL_MACHINE  MachineHiveRoot()/registry/hklm.db (normally SystemRoot())
///   HKEY_CLASSES_ROOT   MachineHiveRoot()/registry/hkcr.db
///   HKEY_CURRENT_USER   $TESSARO_HKCU when set and not empty, else UserConfigFolder()/hkcu.db
std::filesystem::path HiveFile(Hive hive);

} // namespace platform::registry
