#pragma once

// How schedules, policies and encryption methods of backups and jobs are written out in the
// summaries and editors.

#include <cstdint>
#include <string>

/// "Sunday" for 0 to "Saturday" for 6 (English, not localised); empty for any other value.
std::string DayName(std::uint32_t day);
