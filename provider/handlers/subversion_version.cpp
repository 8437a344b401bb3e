/*
 * Builds the version of the Subversion library in use as "major.minor.patch" from
 * svn_subr_version.
 */
#include "provider/handlers/version_info.h"

#include <svn_version.h>

namespace provider {

std::string SubversionVersion() {
    const svn_version_t* version = svn_subr_version();
    return std::to_string(version->major) + "." + std::to_string(version->minor) + "." + std::to_string(version->patch);
}

} // namespace provider
