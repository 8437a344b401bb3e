#pragma once

// The error task dialog of the replication windows: the product caption, an error icon, a main
// instruction from the string table, a content text that may carry links (they open in the
// browser) and, when given, details the user can expand. Runs through the installed presenter.

#include "platform/base/presenter.h"

#include <cstdint>
#include <string>

void ShowReplicationErrorDialog(platform::WindowHandle owner, std::uint32_t mainInstructionId,
                                const std::string& content, const std::string& details = {});
