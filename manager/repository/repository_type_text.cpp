/*
 * The missing type is handled before the switch, so only a present number reaches the cases.
 */
#include "manager/repository/repository_type_text.h"

std::string RepositoryTypeText(const std::optional<std::int32_t>& type) {
    if (!type) return "unavailable";
    switch (*type) {
    case 0: return "FSFS";
    case 1: return "HALYX (master)";
    case 2: return "HALYX (slave)";
    default: return {};
    }
}
