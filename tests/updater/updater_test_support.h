#pragma once

#include "tests/support/temp_root.h"
#include "tests/updater/svn_http_fixture.h"

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace updater_testing {

/// The folder temporary files went to when the test program started (TMPDIR is changed per test).
const std::filesystem::path& BaseTempFolder();

/// The shared server of this test program, started on first use and stopped when the program's
/// tests end. Null when the machine lacks httpd or svn; SkipReason() then says what is missing.
TSvnHttpServer* SharedServer();
std::string SkipReason();

#define REQUIRE_SVN_HTTP_SERVER()                                                                  \
    do {                                                                                           \
        if (::updater_testing::SharedServer() == nullptr) {                                        \
            GTEST_SKIP() << "Apache httpd with mod_dav_svn or svn is not usable here: "            \
                         << ::updater_testing::SkipReason() << " (scripts/install-deps installs them)"; \
        }                                                                                          \
    } while (false)

/// A temporary folder that is also the temporary folder of the program while it lives, so the
/// command journal is written into it.
class TTempFolder : public testing_support::TempDir {
public:
    TTempFolder();
    ~TTempFolder();
    QString Q(const std::string& relative = {}) const;
    std::filesystem::path Journal() const { return path() / "korin5-lu-log.txt"; }

private:
    std::string savedTmp_;
    bool hadTmp_ = false;
};

std::string ReadText(const std::filesystem::path& path);
/// The journal's entries (split at its LF CR line ends), without the line ends.
std::vector<std::string> JournalEntries(const std::filesystem::path& journal);
/// Writes an executable shell script.
std::filesystem::path WriteScript(const std::filesystem::path& path, const std::string& body);

} // namespace updater_testing
