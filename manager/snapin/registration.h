#pragma once

// The snap-in's registration in the registry (platform/registry): the standalone snap-in, the
// namespace extension of the Computer Management and Server Manager node types, the about
// class, and the module that serves the three classes. The console's snap-in catalog reads it.

#include "platform/base/hresult.h"

#include <string>

inline constexpr char kSnapinName[] = "Tessaro Server Manager";
inline constexpr char kExtensionName[] = "Tessaro Server Manager Extension";
inline constexpr char kProgId[] = "Tessaro.Server.Manager.MMC.1";
inline constexpr char kVersionIndependentProgId[] = "Tessaro.Server.Manager.MMC";

/// Writes the three classes' keys for the module file `modulePath` (a full path), replacing
/// the class keys of an earlier registration. The first registry error as an HRESULT; E_INVALIDARG
/// for an empty or relative path or one holding control characters.
HRESULT RegisterSnapin(const std::string& modulePath);

/// Removes what RegisterSnapin wrote (keys that are already gone are no error). The parent keys
/// (Snapins, NodeTypes and the parent node types, CLSID) stay.
HRESULT UnregisterSnapin();
