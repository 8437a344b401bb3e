#pragma once

// The section headers of the authorization file. Its reader takes a header up to the first ']'
// and refuses the whole file for a header it cannot parse, which refuses every repository; a
// header cut short at an inner ']' is worse: its rules then apply to another path. So a
// location whose header cannot be written exactly is never written at all.

#include <string>
#include <string_view>

namespace provider::auth {

/// "[repository:path]", or "[path]" for the server-wide rules (empty repository).
std::string SectionHeader(std::string_view repository, std::string_view path);

/// Why SectionHeader(repository, path) cannot stand in the file, or empty when it can: a ']' in
/// either part, a ':' or control character in the repository name, a path that is not canonical
/// ("/" or "/a/b": the reader refuses "/a/", "/a//b", "/./a" and the like).
std::string UnwritableSectionReason(std::string_view repository, std::string_view path);

} // namespace provider::auth
