#pragma once

// Where the web server finds the replication listener module built with this tree. Code that
// includes this links the CMake target tessaro_replication_module, which builds the module and
// defines TESSARO_REPLICATION_MODULE_PATH.

#ifndef TESSARO_REPLICATION_MODULE_PATH
#error "link the CMake target tessaro_replication_module"
#endif

namespace provider {

/// Absolute path of mod_tessaro_replication.so, for a LoadModule line of the web server's configuration.
inline constexpr const char* kReplicationModulePath = TESSARO_REPLICATION_MODULE_PATH;

} // namespace provider
