#pragma once

// A local ACME authority for tests: the distribution's pebble on loopback with a certificate
// made for it by the test, and a program that runs the ACME client (uacme) trusting only that
// authority (in a mount namespace of its own, where the test's trust folder replaces the
// system's). The provider runs that program in test mode when TESSARO_ACME_CLIENT names it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace testing_support {

class AcmeTestAuthority {
public:
    struct Options {
        /// Every challenge counts as answered.
        bool alwaysValid = true;
        /// New accounts need an external account binding, so every order is held.
        bool requireExternalAccount = false;
        /// The port pebble sends HTTP-01 validation requests to (when not alwaysValid).
        std::uint16_t httpChallengePort = 5002;
    };

    /// Starts the authority with its files in `folder` (created). Never throws: see Started.
    explicit AcmeTestAuthority(const std::filesystem::path& folder);
    AcmeTestAuthority(const std::filesystem::path& folder, const Options& options);
    ~AcmeTestAuthority();
    AcmeTestAuthority(const AcmeTestAuthority&) = delete;
    AcmeTestAuthority& operator=(const AcmeTestAuthority&) = delete;

    /// True when the authority answers and the client program can run.
    bool Started() const { return failure_.empty(); }
    /// Why it did not start.
    const std::string& Failure() const { return failure_; }

    std::string DirectoryUrl() const;
    /// Runs uacme with the arguments it is given, trusting this authority.
    const std::filesystem::path& ClientProgram() const { return client_; }
    /// The authority's own log.
    std::string Log() const;

private:
    void Start(const Options& options);

    std::filesystem::path folder_;
    std::filesystem::path client_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::string failure_;
};

} // namespace testing_support

/// Ends the test when the authority did not start: a failure under CI (CI set), else a skip
/// that says why.
#define REQUIRE_ACME_TEST_AUTHORITY(authority)                                                            \
    do {                                                                                                  \
        if (!(authority).Started()) {                                                                     \
            if (std::getenv("CI")) FAIL() << "The local ACME authority cannot start: " << (authority).Failure(); \
            GTEST_SKIP() << "No local ACME authority (pebble, uacme and user namespaces are needed): "    \
                         << (authority).Failure();                                                        \
        }                                                                                                 \
    } while (false)
