/*
 * Builds the "[repository:path]" section headers of the authorization file and tells why a given
 * location's header could not be written exactly.
 */
#include "provider/auth/authz_section.h"

#include "provider/svn/names.h"

#include <algorithm>

namespace provider::auth {

// Does no checking of its own: ("proj", "/a/b") gives "[proj:/a/b]", and ("", "/") gives "[/]".
std::string SectionHeader(std::string_view repository, std::string_view path) {
    std::string header = "[";
    if (!repository.empty()) header.append(repository).append(":");
    return header.append(path).append("]");
}

std::string UnwritableSectionReason(std::string_view repository, std::string_view path) {
    if (repository.find(']') != std::string_view::npos) return "the repository name contains ']'";
    if (repository.find(':') != std::string_view::npos) return "the repository name contains ':'";
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::any_of(repository.begin(), repository.end(), isControl)) {
        return "the repository name contains control characters";
    }
    if (path.find(']') != std::string_view::npos) return "the path contains ']'";
    // The path must both pass the check and already equal its canonical form, so "/a/" is refused
    // even though it canonicalises to "/a".
    if (!svn::CheckRepositoryPath(path).empty() || svn::CanonicalRepositoryPath(path) != path) {
        return "the path is not in canonical form";
    }
    return {};
}

} // namespace provider::auth
