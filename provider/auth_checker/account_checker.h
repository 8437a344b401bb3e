#pragma once

// The decision of the checker for one request: which accounts may log in at all, the rate
// limit, PAM's authenticate and account steps, and the token of the account's state.
//
// PAM runs in a child process of its own (this program again, with --pam-child), which gets
// the user name and password through a pipe and answers with one byte: PAM modules are not
// made for threads, a stuck module is ended after the time limit, and nothing of a module
// stays in the checker.

#include "provider/auth_checker/protocol.h"
#include "provider/auth_checker/rate_limiter.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>

namespace authcheck {

struct CheckerOptions {
    std::string pamService = "tessaro";
    /// The first uid of a regular account; below it (and root) an account is a system one.
    uid_t uidMin = 1000;
    /// Asked on every decision: true lets system accounts (root included) log in.
    std::function<bool()> allowSystemAccounts = [] { return false; };
    std::chrono::milliseconds pamTimeout = std::chrono::seconds(15);
    /// Refusals decided without PAM take this long, as a wrong password does, so that the time
    /// of an answer does not tell which accounts exist or are locked.
    std::chrono::milliseconds refusalDelay = std::chrono::seconds(2);
    /// This program, run again as the PAM child.
    std::filesystem::path program;
};

struct Verdict {
    bool granted = false;
    Refusal refusal = Refusal::Failed;
    std::string token;  // 64 hex digits when granted
    /// What the log says beyond the refusal (e.g. the PAM error text); never the password.
    std::string detail;
};

class AccountChecker {
public:
    explicit AccountChecker(CheckerOptions options);

    /// 'C': the password check with every rule; 'T': only whether the account may log in now
    /// (it exists, is allowed, is neither locked nor expired) and its token. A failed check
    /// counts for the rate limit from the moment it is answered. Thread-safe.
    Verdict Decide(const Request& request);

    /// Failures a user name may have in a minute before it must wait; a client address may
    /// have more, since many users may share it.
    static constexpr int kFreeUserFailures = 4;
    static constexpr int kFreePeerFailures = 20;

private:
    Verdict Eligible(const std::string& user);
    Verdict RunPam(const Request& request);

    CheckerOptions options_;
    RateLimiter users_{kFreeUserFailures};
    RateLimiter peers_{kFreePeerFailures};
    std::array<unsigned char, 32> secret_{};
};

/// UID_MIN of /etc/login.defs (or `file`), else 1000.
uid_t FirstRegularUid(const std::filesystem::path& file = "/etc/login.defs");

/// The PAM child: reads "user\0password\0peer" from standard input, runs the service's
/// authenticate and account steps and writes the result byte. Returns the exit status.
int PamChildMain(const char* service);

} // namespace authcheck
