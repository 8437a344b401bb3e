#pragma once

namespace manager_resources {

/// Registers the console's string table with platform::RegisterStrings. Safe to call often and
/// from any thread; only the first call does the work.
void EnsureStringsRegistered();

} // namespace manager_resources
