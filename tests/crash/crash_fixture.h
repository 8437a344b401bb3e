#pragma once

// A provider daemon on a fresh root that the tests kill, restart and inspect: the state a
// killed provider leaves behind must be whole (database, the web server's account files,
// repositories), whatever moment the kill chose.

#include "platform/shell/process.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/services.h"
#include "platform/wmi/transport.h"
#include "provider/auth/account_store.h"
#include "provider/core/database.h"
#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace crash_test {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using provider_test::Quote;
using provider_test::Shell;

inline std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Whether the process has not ended (a zombie has ended).
inline bool Alive(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

inline bool LongRun(const char* flag) {
    const char* value = std::getenv(flag);
    return value && std::string(value) == "1";
}

class CrashRoot {
public:
    CrashRoot() {
        provider::ProviderOptions options;
        options.root = Root();
        options.testMode = true;
        provider::Provider installer(options);
    }
    ~CrashRoot() { Kill(); }

    fs::path Root() const { return temp_.path() / "root"; }
    provider::RootLayout Layout() const { return provider::Layout(Root()); }
    const testing_support::TempRoot& Temp() const { return temp_; }

    /// Starts the daemon; `crashAtCommit` > 0 has it kill itself before that commit. False when
    /// it ended before its socket answered (killed while starting).
    bool Start(long crashAtCommit = 0) {
        platform::SpawnRequest request;
        request.program = TESSARO_PROVIDER_BINARY;
        request.arguments = {TESSARO_PROVIDER_BINARY, "--root", Root().string()};
        request.input = platform::StdinMode::Null;
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            if (std::string(*entry).starts_with("TESSARO_CRASH_AT_COMMIT=")) continue;
            environment.emplace_back(*entry);
        }
        if (crashAtCommit > 0) environment.push_back("TESSARO_CRASH_AT_COMMIT=" + std::to_string(crashAtCommit));
        request.environment = environment;
        // The program may be being linked again by a build at this moment: try for a while.
        std::uint32_t spawned = 0;
        for (int attempt = 0; attempt < 50 && (spawned = platform::Spawn(request, daemon_)) != 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (spawned != 0) throw std::runtime_error("cannot start the daemon: error " + std::to_string(spawned));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (true) {
            int error = 0;
            if (wmi::ConnectUnixSocket(Layout().socket, error)) return true;
            if (!Alive(daemon_.pid())) {
                daemon_.Wait();
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the daemon did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    /// SIGKILL, as a crash would; nothing when the daemon already ended.
    void Kill() {
        if (!daemon_.valid()) return;
        ::kill(daemon_.pid(), SIGKILL);
        daemon_.Wait();
        daemon_ = platform::ChildProcess();
    }
    /// Whether the daemon ended by itself (killed at its commit point).
    bool Ended() { return daemon_.valid() && !Alive(daemon_.pid()); }

    std::shared_ptr<wmi::Services> Connect() { return wmi::RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {}); }

    /// What is wrong with the state on disk; empty when it is whole. With the daemon stopped
    /// only the database is checked (what the crash left, before any start repairs it).
    std::vector<std::string> DatabaseProblems() const {
        std::vector<std::string> problems;
        try {
            auto db = provider::Database::Open(Layout().database, false);
            const auto rows = db->Query("PRAGMA integrity_check;");
            if (rows.size() != 1 || rows[0].empty() || !std::holds_alternative<std::string>(rows[0][0]) ||
                std::get<std::string>(rows[0][0]) != "ok") {
                problems.push_back("the database fails its integrity check");
            }
        } catch (const std::exception& error) {
            problems.push_back(std::string("the database cannot be opened: ") + error.what());
        }
        return problems;
    }

    /// The account files against the database, svnauthz's verdict, and the repositories folder:
    /// only whole repositories (svnadmin verify) and no work folder a finished provider forgot.
    std::vector<std::string> ServedStateProblems() const {
        std::vector<std::string> problems = DatabaseProblems();
        if (!problems.empty()) return problems;
        auto db = provider::Database::Open(Layout().database, false);
        provider::auth::AccountStore store(*db, provider::auth::ConfFolder(Root()));
        if (ReadText(store.PasswordFile()) != store.PasswordFileText()) {
            problems.push_back("the password file differs from the database");
        }
        if (ReadText(store.AuthzFile()) != store.AuthzFileText()) {
            problems.push_back("the authorization file differs from the database");
        }
        const auto validate = Shell("svnauthz validate " + Quote(store.AuthzFile().string()));
        if (validate.status != 0) problems.push_back("svnauthz validate: " + validate.text);
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(Layout().repositories, error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".")) {
                problems.push_back("a work folder is left in the repositories folder: " + name);
                continue;
            }
            const auto verify = Shell("svnadmin verify -q " + Quote(entry.path().string()));
            if (verify.status != 0) problems.push_back("repository " + name + " does not verify: " + verify.text);
        }
        return problems;
    }

private:
    testing_support::TempRoot temp_;
    testing_support::ScopedEnv testFlag_{"TESSARO_PROVIDER_TEST", "1"};
    // No provider program for the locator to start on demand: a connection made just after the
    // daemon killed itself would start one the test does not know, which no kill would reach.
    testing_support::ScopedEnv binary_{"TESSARO_PROVIDER", "/nonexistent/tessaro-provider"};
    platform::ChildProcess daemon_;
};

/// The in-parameters of a method.
inline wmi::Object In(wmi::Services& services, const std::string& cls, const std::string& method) {
    return services.GetClass(cls)->GetMethod(method).SpawnInParameters();
}

inline std::string RepositoryPath(const std::string& name) { return "Tessaro_Repository.Name=\"" + name + "\""; }

/// A user, group or Windows account object as a permission entry names it.
inline wmi::Object Account(wmi::Services& s, const std::string& cls, const std::string& name) {
    wmi::Object account = s.GetClass(cls)->SpawnInstance();
    account.Put(cls == "Tessaro_WindowsAccount" ? "SID" : "Name", wmi::Value::String(name));
    return account;
}

inline wmi::Object Entry(wmi::Services& s, const wmi::Object& account, std::uint32_t level) {
    wmi::Object entry = s.GetClass("Tessaro_PermissionEntry")->SpawnInstance();
    entry.Put("Account", wmi::Value::EmbeddedObject(account));
    entry.Put("AccessLevel", wmi::Value::UInt32(level));
    return entry;
}

/// "name=level" ("*" for Everyone) for each rule `method` (GetSecurity, GetGlobalSecurity) of
/// `instance` answers, in order.
inline std::vector<std::string> Rules(wmi::Services& s, const std::string& instance, const std::string& method,
                                      std::optional<std::string> path) {
    wmi::Object in = In(s, "Tessaro_Repository", method);
    if (path) in.Put("Path", wmi::Value::String(*path));
    const wmi::Object out = s.ExecMethod(instance, method, in, {});
    std::vector<std::string> rules;
    const wmi::Value permissions = out.Get("Permissions");
    if (permissions.IsNull()) return rules;
    for (const wmi::Object& entry : permissions.GetObjectArray()) {
        const wmi::Object account = entry.Get("Account").GetObject();
        const std::string name = account.InheritsFrom("Tessaro_Everyone") ? "*" : account.Get("Name").GetString();
        rules.push_back(name + "=" + std::to_string(entry.Get("AccessLevel").GetUInt32()));
    }
    return rules;
}

} // namespace crash_test
