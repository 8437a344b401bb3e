/*
 * Builds the files for a name service of the test's own: passwd and group files, plus an
 * executable shell script that is called in place of ssh and runs the provider with nss_wrapper
 * preloaded over those files. NssWrapperMissing tells beforehand whether the library exists.
 */
#include "tests/support/wrapped_name_service.h"

#include <fstream>
#include <sys/stat.h>

namespace testing_support {

std::filesystem::path WriteWrappedNameService(const std::filesystem::path& folder, int users) {
    std::ofstream passwd(folder / "passwd");
    for (int i = 0; i < users; ++i) {
        // With users = 3 this writes member0 to member2 with uids 20000 to 20002, all with primary
        // group 30000 (staff).
        passwd << "member" << i << ":x:" << 20000 + i << ":30000:Member " << i << ":/home/m:/bin/sh\n";
    }
    passwd << "ada:x:19999:30001::/home/ada:/bin/sh\n";
    std::ofstream(folder / "group") << "staff:x:30000:\ndevs:x:30001:ada\ndevops:x:30002:\n";
    const std::filesystem::path script = folder / "fake-ssh";
    // The loop drops each "-o value" pair, and the exec passes on none of the remaining arguments,
    // the host name included.
    std::ofstream(script) << "#!/bin/sh\n"
                             "while [ \"$1\" = \"-o\" ]; do shift 2; done\n"
                             "export LD_PRELOAD=" << kNssWrapperLibrary << "\n"
                             "export NSS_WRAPPER_PASSWD=" << (folder / "passwd").string() << "\n"
                             "export NSS_WRAPPER_GROUP=" << (folder / "group").string() << "\n"
                             "exec \"$TESSARO_PROVIDER\" --stdio --root \"$TESSARO_ROOT\"\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

std::string NssWrapperMissing() {
    if (std::filesystem::exists(kNssWrapperLibrary)) return {};
    return std::string(kNssWrapperLibrary) + " is missing: scripts/install-deps installs libnss-wrapper";
}

} // namespace testing_support
