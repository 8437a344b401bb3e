#pragma once

// How a system account held by its security identifier is named on screen.

#include "manager/client/model.h"

#include <string>

/// "domain\name", or the bare name for an account without a domain. The identifier is looked up
/// on this computer first and, when this computer knows nothing under it, on the managed server
/// (through `model`). When the lookup fails (a malformed identifier, nothing known anywhere, a
/// failed server call) the identifier itself.
std::string AccountDisplayName(CModel& model, const std::string& sid);
