#pragma once

// A private Kerberos realm for tests: an MIT krb5kdc on a free port of 127.0.0.1 (UDP and TCP)
// with its database, stash, configuration and log in a temporary folder. Nothing of the
// computer's own Kerberos setup is read or changed: the processes this fixture runs, and those a
// test starts with Env(), read the realm's own krb5.conf through KRB5_CONFIG. The krb5.conf and
// the replay cache folder are open to every account (a root service's workers read them); the
// database, stash and passwords are the owner's alone.
//
// Hosts are named "localhost": the krb5.conf turns off DNS canonicalisation and reverse lookups
// and maps "localhost" to the realm, so a client that opens http://localhost:<port>/ asks for a
// ticket to HTTP/localhost@TEST.TESSARO.LOCAL whatever the machine's name or resolver says. That
// is the one host name that resolves to loopback on every test machine.

#include "tests/support/temp_root.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

class TestRealm {
public:
    static constexpr const char* kRealm = "TEST.TESSARO.LOCAL";
    static constexpr const char* kHost = "localhost";

    /// Creates the database and starts the KDC, waiting until it answers. Throws
    /// std::runtime_error saying why it could not (missing programs, the KDC's log): the test
    /// should then fail under CI (CI set) and skip elsewhere: TESSARO_START_TEST_REALM does that.
    TestRealm();
    /// Stops the KDC.
    ~TestRealm();
    TestRealm(const TestRealm&) = delete;
    TestRealm& operator=(const TestRealm&) = delete;

    /// Adds the user principal `name`@REALM with a fresh random password, kept in memory and in
    /// a 0600 password file below the realm's folder. Returns the full principal name.
    std::string AddUser(const std::string& name);
    /// The password AddUser gave `name` (throws when there is no such user).
    const std::string& Password(const std::string& name) const;
    /// Writes the keys of `principal` (e.g. "HTTP/localhost"; the realm is added when missing)
    /// to the keytab `path`, mode 0600, creating the principal with random keys first when the
    /// realm does not have it yet. Keys are not renewed: two keytabs of one principal agree.
    void Keytab(const std::string& principal, const std::filesystem::path& path);
    /// Gets a ticket-granting ticket for the user into `ccache` (a file path) with kinit, the
    /// password read from the user's password file on standard input. A lifetime of zero takes
    /// the realm's default (one hour). Throws std::runtime_error with kinit's output on failure.
    void Kinit(const std::string& user, const std::filesystem::path& ccache,
               std::chrono::seconds lifetime = std::chrono::seconds(0));

    /// Environment entries ("NAME=value") for a child process of this realm: KRB5_CONFIG, a
    /// replay cache folder of the realm's own, and KRB5CCNAME when `ccache` is given.
    std::vector<std::string> Env(const std::filesystem::path& ccache = {}) const;
    /// The realm's krb5.conf.
    std::filesystem::path Krb5Conf() const { return temp_.path() / "krb5.conf"; }
    std::uint16_t Port() const { return port_; }
    /// "name@REALM" for a name without a realm, else the name itself.
    static std::string Qualified(const std::string& name);

    /// Stops the KDC (by pid); the realm's files stay until the object dies, so a test can show
    /// what happens when the realm does not answer. Safe to call twice.
    void Stop();
    bool Running() const { return pid_ > 0; }

private:
    /// Runs kadmin.local with `commands` on its standard input (so passwords never appear on a
    /// command line), throws with its complaints when one fails, and returns what it printed.
    std::string Admin(const std::string& commands);
    int Run(const std::vector<std::string>& arguments, const std::filesystem::path& input,
            const std::filesystem::path& output, const std::filesystem::path& errors) const;

    TempDir temp_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::map<std::string, std::string> passwords_;
};

} // namespace testing_support

/// Starts a realm into `realm` (a std::unique_ptr<TestRealm>), or fails the test under CI and
/// skips it elsewhere with the reason.
#define TESSARO_START_TEST_REALM(realm)                                                                        \
    do {                                                                                                       \
        try {                                                                                                  \
            realm = std::make_unique<::testing_support::TestRealm>();                                          \
        } catch (const std::exception& error) {                                                                \
            if (std::getenv("CI")) FAIL() << "the test Kerberos realm cannot start: " << error.what();          \
            GTEST_SKIP() << "the test Kerberos realm cannot start: " << error.what();                          \
        }                                                                                                      \
    } while (false)
