#pragma once

#include <string>
#include <string_view>

namespace provider {

/// The version of the Subversion libraries the provider runs with, e.g. "1.14.2".
std::string SubversionVersion();

/// The version of the installed Apache httpd ("2.4.72"), asked once of `apache2 -v` (or
/// httpd) and remembered; empty when none is installed.
std::string ApacheVersion();

/// The version in the first line of `apache2 -v` output ("Server version: Apache/2.4.72
/// (Debian)" gives "2.4.72"); empty when there is none.
std::string ParseApacheVersion(std::string_view output);

} // namespace provider
