#pragma once

#include "platform/base/hresult.h"

#include <string>

/// The text of an HRESULT, first rule that applies:
///  1. WBEM_E_ACCESS_DENIED: "WMI access denied."   2. RPC_E_ACCESS_DENIED: "RPC access denied."
///  3. the system texts (Win32 and COM codes) and 4. the management (WBEM) and URL-download texts,
///     each followed by " (0x%8.8X)";
///  5. the XML reader's codes: a fixed text without suffix;
///  6. otherwise "HRESULT 0x%8.8X".
std::string HResultText(HRESULT hr);
