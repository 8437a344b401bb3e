#pragma once

// Account lists as they travel in method parameters: arrays of Tessaro_WindowsAccount objects
// carrying security identifiers.

#include "provider/core/handler_table.h"

#include <string>
#include <vector>

namespace provider {

/// The canonical identifiers of the list (auth::CanonicalSids: duplicates dropped, order kept);
/// NULL is an empty list. Throws ProviderError(WBEM_E_INVALID_PARAMETER) naming the parameter for
/// too many accounts, an object of another class, one without a SID or a malformed SID.
std::vector<std::string> ReadWindowsAccountList(const MethodCall& call, const std::string& parameter);

/// Sets the out-parameter to one Tessaro_WindowsAccount per identifier, in order.
void WriteWindowsAccountList(MethodCall& call, const std::string& parameter, const std::vector<std::string>& sids);

} // namespace provider
