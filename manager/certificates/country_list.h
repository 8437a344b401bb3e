#pragma once

// The countries and territories a certificate subject may name: row 0 is empty (no country),
// rows 1 to 245 carry an English display name and the two-letter code, ordered by name.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

struct CountryRow {
    const char* name;
    const char* code;
};

inline constexpr std::size_t kCountryRowCount = 246;

std::span<const CountryRow> CountryList();
/// The first row whose code equals `code` exactly (case matters); row 0 when none does.
std::size_t FindCountryRow(std::string_view code);
/// The display name of `code`; empty when the code is not in the list.
std::string CountryDisplayName(std::string_view code);
/// "Name (CODE)", or empty when the code is not in the list.
std::string CountryText(std::string_view code);
