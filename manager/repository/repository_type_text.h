#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The text of a repository type as the lists, details and summaries show it: "FSFS",
/// "HALYX (master)", "HALYX (slave)"; "unavailable" when the provider did not recognise the
/// repository (no type); empty for a number no server sends.
std::string RepositoryTypeText(const std::optional<std::int32_t>& type);
