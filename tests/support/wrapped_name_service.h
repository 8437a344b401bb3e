#pragma once

// A managed server with a name service of its own: the provider runs behind a stand-in for ssh
// with nss_wrapper over fixture files, so the accounts it reports are those of the fixture, never
// those of the computer the tests run on.

#include <filesystem>
#include <string>

namespace testing_support {

/// Where Debian's libnss-wrapper puts the library.
inline constexpr const char* kNssWrapperLibrary = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

/// Writes into `folder` a passwd file with `users` users "member<i>" (uid 20000 + i, "ada"
/// 19999 too), a group file with "staff" (30000), "devs" (30001) and "devops" (30002), and an
/// executable stand-in for ssh ("fake-ssh") that drops ssh's options and host name and runs
/// "$TESSARO_PROVIDER --stdio --root $TESSARO_ROOT" under nss_wrapper over those files.
/// Returns the stand-in's path.
std::filesystem::path WriteWrappedNameService(const std::filesystem::path& folder, int users);

/// Empty when nss_wrapper can be used, else why not (the test should fail under CI, else skip).
std::string NssWrapperMissing();

} // namespace testing_support
