// The systemd units as shipped: systemd's own checker accepts every one (with the programs they
// run taken from this build), and they are the units the provider drives.

#include "platform/base/system_root.h"
#include "platform/shell/process.h"
#include "provider/core/install.h"
#include "provider/services/auth_checker_service.h"
#include "provider/services/service_names.h"
#include "provider/web/httpd_config.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace provider_test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened leaves the stream failed, so this returns an empty string; the
// ASSERT_FALSE(text.empty()) checks below rely on that to report a missing unit.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The next search starts at at + to.size(), just past the inserted text, so a replacement that
    // contains `from` is never matched again. For example, replacing "/usr/bin/x" with
    // "/build/usr/bin/x" would otherwise find the inner copy on every pass and never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Only .service and .socket files are taken. They are sorted because directory_iterator gives no
// fixed order, and sorting keeps the verify arguments the same from run to run.
std::vector<fs::path> Units() {
    std::vector<fs::path> units;
    for (const auto& entry : fs::directory_iterator(TESSARO_UNITS_DIR)) {
        const auto extension = entry.path().extension();
        if (extension == ".service" || extension == ".socket") units.push_back(entry.path());
    }
    std::sort(units.begin(), units.end());
    return units;
}

TEST(SystemdUnits, SystemdAnalyzeVerifyAcceptsEveryUnit) {
    testing_support::TempDir copies;
    // The first element repeats the program name as argv[0], so three fixed words come before the
    // unit paths.
    std::vector<std::string> arguments = {"systemd-analyze", "verify", "--man=no"};
    for (const fs::path& unit : Units()) {
        std::string text = ReadFile(unit);
        // The installed programs, as this build made them.
        ReplaceAll(text, "/usr/bin/tessaro-provider", TESSARO_PROVIDER_BINARY);
        // systemd-analyze verify reports an ExecStart program that does not exist, so each shipped
        // path is rewritten to the program this build made before checking.
        ReplaceAll(text, "/usr/lib/tessaro/tessaro-service", TESSARO_SERVICE_BINARY);
        ReplaceAll(text, "/usr/lib/tessaro/tessaro-authcheck", TESSARO_AUTHCHECK_BINARY);
        // Each copy keeps its original file name, since systemd takes the unit's name and type
        // from the file name.
        arguments.push_back(copies.write(unit.filename().string(), text).string());
    }
    // Three fixed arguments plus one path per unit: 9 arguments means six units were found.
    ASSERT_GE(arguments.size(), 9u) << "six units expected in " << TESSARO_UNITS_DIR;
    platform::SpawnRequest request;
    request.program = "systemd-analyze";
    request.arguments = arguments;
    request.input = platform::StdinMode::Null;
    // The output is piped so that any complaint can be shown with the failure and compared below.
    request.output = platform::OutputMode::Pipe;
    platform::ChildProcess child;
    ASSERT_EQ(platform::Spawn(request, child), 0u) << "systemd-analyze cannot be run";
    const std::string output = child.ReadOutput();
    EXPECT_EQ(child.Wait(), 0) << output;
    // The exit status alone is not enough: a unit that only draws warnings still fails here,
    // because the output must be empty.
    EXPECT_EQ(output, "") << "any complaint fails";
}

TEST(SystemdUnits, SocketAndServicesMatchWhatTheProviderDrives) {
    // The daemon serves only a handed-over socket at its root's socket path.
    const std::string socket = ReadFile(fs::path(TESSARO_UNITS_DIR) / "tessaro-provider.socket");
    // The socket path comes from the same Layout the provider computes for the system root, so the
    // unit and the daemon cannot disagree on it.
    EXPECT_NE(socket.find("ListenStream=" + provider::Layout(platform::kSystemServerRoot).socket.string() + "\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(fs::path(TESSARO_UNITS_DIR) / "tessaro-provider.service")
                  .find(std::string("ExecStart=/usr/bin/tessaro-provider --root ") + platform::kSystemServerRoot + "\n"),
              std::string::npos);
    // Only the Web unit is exempt from the command-line check below; Jobs and Halyx must run
    // tessaro-service under their service name.
    for (const auto id : {provider::ServiceId::Web, provider::ServiceId::Jobs, provider::ServiceId::Halyx}) {
        const fs::path unit = fs::path(TESSARO_UNITS_DIR) / provider::UnitName(id);
        SCOPED_TRACE(unit.string());
        const std::string text = ReadFile(unit);
        ASSERT_FALSE(text.empty()) << "the unit the provider drives for " << provider::ServiceName(id) << " exists";
        EXPECT_NE(text.find("WantedBy=multi-user.target"), std::string::npos) << "enabling makes it start at boot";
        EXPECT_NE(text.find("/var/lib/tessaro"), std::string::npos) << "it serves the system root";
        if (id != provider::ServiceId::Web) {
            EXPECT_NE(text.find(std::string("tessaro-service ") + provider::ServiceName(id) + " --root /var/lib/tessaro"),
                      std::string::npos);
        }
    }
}

// Each search string ends in a space or newline, so the whole argument value is pinned; "--root
// /var/lib/tessaro2" would not match "--root /var/lib/tessaro ".
TEST(SystemdUnits, TheCheckerUnitListensWhereTheWebServerAsksAndEndsWithIt) {
    const std::string text = ReadFile(fs::path(TESSARO_UNITS_DIR) / provider::kAuthCheckerUnit);
    ASSERT_FALSE(text.empty());
    const provider::RootLayout system = provider::Layout(platform::kSystemServerRoot);
    EXPECT_NE(text.find(std::string("--root ") + platform::kSystemServerRoot + " "), std::string::npos);
    EXPECT_NE(text.find("--socket " + provider::AuthCheckerSocket(system).string() + " "), std::string::npos);
    EXPECT_NE(text.find(std::string("--pam-service ") + provider::kPamService + " "), std::string::npos);
    EXPECT_NE(text.find("--allow-uid www-data\n"), std::string::npos) << "the web server's workers may ask";
    const std::string web = provider::UnitName(provider::ServiceId::Web);
    EXPECT_NE(text.find("PartOf=" + web + "\n"), std::string::npos) << "stops and restarts with the web server";
    EXPECT_NE(text.find("Before=" + web + "\n"), std::string::npos) << "ready before the web server starts";
    // EXPECT_EQ with npos means the line must be absent.
    EXPECT_EQ(text.find("NoNewPrivileges=yes"), std::string::npos) << "PAM's set-id helpers must work";
    // Without an [Install] section, enabling the unit cannot make it start at boot.
    EXPECT_EQ(text.find("[Install]"), std::string::npos) << "started by the provider, never on its own at boot";
}

} // namespace
} // namespace provider_test
