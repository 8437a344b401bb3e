#pragma once

// The schema documents compiled into the program (provider/schema/*.json, embedded by the
// build), so that the daemon needs no data files at run time:
//   "root_tessaro"      root\Tessaro
//   "root_cimv2"        root\CIMV2
//   "test_diagnostics"  test-only classes added to root\Tessaro with TESSARO_PROVIDER_TEST=1

#include <string_view>

namespace provider {

/// The document's text; throws std::out_of_range for an unknown name.
std::string_view EmbeddedSchema(std::string_view name);

} // namespace provider
