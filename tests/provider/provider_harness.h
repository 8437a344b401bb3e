#pragma once

// A provider on a fresh temporary root, reached over one of the three transports:
//   InProcess  the provider object in this process, over a socket pair;
//   Socket     the tessaro-provider daemon, through the real locator (\\.\root\Tessaro);
//   Stdio      tessaro-provider --stdio per connection, through the real locator with
//              TESSARO_SSH pointing at a script that stands in for ssh (\\testhost\root\...).
// Every provider runs with the test-only classes.

#include "platform/base/win32_error.h"
#include "platform/shell/process.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/transport.h"
#include "provider/core/provider.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace provider_test {

enum class Transport { InProcess, Socket, Stdio };

inline std::string TransportName(const testing::TestParamInfo<Transport>& info) {
    switch (info.param) {
    case Transport::InProcess: return "InProcess";
    case Transport::Socket: return "Socket";
    case Transport::Stdio: return "Stdio";
    }
    return "Unknown";
}

using testing_support::ScopedEnv;

/// Installs a root with the provider itself (as `tessaro-provider --install` would).
inline void InstallRoot(const std::filesystem::path& root) {
    provider::ProviderOptions options;
    options.root = root;
    options.testMode = true;
    provider::Provider installer(options);
}

/// Starts the daemon on `root` and waits until its socket answers; the process is ended with
/// SIGTERM (or killed) by the caller.
inline platform::ChildProcess StartDaemon(const std::filesystem::path& root) {
    platform::SpawnRequest request;
    request.program = TESSARO_PROVIDER_BINARY;
    request.arguments = {TESSARO_PROVIDER_BINARY, "--root", root.string()};
    request.input = platform::StdinMode::Null;
    platform::ChildProcess child;
    if (platform::Spawn(request, child) != ERROR_SUCCESS) throw std::runtime_error("cannot start the daemon");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        int error = 0;
        if (platform::wmi::ConnectUnixSocket(root / "run" / "provider.sock", error)) break;
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the daemon did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return child;
}

class ProviderHarness {
public:
    explicit ProviderHarness(Transport transport)
        : transport_(transport), testFlag_("TESSARO_PROVIDER_TEST", "1"), binary_("TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY) {
        const std::filesystem::path root = Root();
        switch (transport_) {
        case Transport::InProcess: {
            provider::ProviderOptions options;
            options.root = root;
            options.testMode = true;
            provider_ = std::make_unique<provider::Provider>(options);
            break;
        }
        case Transport::Socket:
            InstallRoot(root);
            daemon_ = StartDaemon(root);
            break;
        case Transport::Stdio: {
            InstallRoot(root);
            const auto script = temp_.write("fake-ssh",
                                            "#!/bin/sh\n"
                                            "# Stands in for ssh: drops the options and the host name, runs the\n"
                                            "# provider directly and notes its process id.\n"
                                            "while [ \"$1\" = \"-o\" ]; do shift 2; done\n"
                                            "echo $$ >> \"$TESSARO_ROOT/../stdio-pids\"\n"
                                            "exec \"$TESSARO_PROVIDER\" --stdio --root \"$TESSARO_ROOT\"\n");
            ::chmod(script.c_str(), 0755);
            ssh_.emplace("TESSARO_SSH", script.string());
            break;
        }
        }
    }

    ~ProviderHarness() {
        if (daemon_.valid()) {
            ::kill(daemon_.pid(), SIGTERM);
            daemon_.Wait();
        }
        provider_.reset();
    }

    std::filesystem::path Root() const { return temp_.path() / "root"; }
    Transport Kind() const { return transport_; }
    provider::Provider* InProcessProvider() { return provider_.get(); }

    /// A connection to the namespace ("root\Tessaro" or "root\CIMV2").
    std::shared_ptr<platform::wmi::Services> Connect(const std::string& nameSpace = "root\\Tessaro") {
        switch (transport_) {
        case Transport::InProcess:
            return provider::InProcessLocator(*provider_).ConnectServer("\\\\.\\" + nameSpace, {});
        case Transport::Socket:
            return platform::wmi::RealLocator().ConnectServer("\\\\.\\" + nameSpace, {});
        case Transport::Stdio:
            return platform::wmi::RealLocator().ConnectServer("\\\\testhost\\" + nameSpace, {});
        }
        return nullptr;
    }

    /// Ends the provider abruptly, as a crash would: every stream breaks mid-call.
    void KillProvider() {
        switch (transport_) {
        case Transport::InProcess:
            provider_->DropConnections();
            break;
        case Transport::Socket:
            ::kill(daemon_.pid(), SIGKILL);
            daemon_.Wait();
            break;
        case Transport::Stdio: {
            std::ifstream pids(temp_.path() / "stdio-pids");
            for (long pid; pids >> pid;) ::kill(static_cast<pid_t>(pid), SIGKILL);
            break;
        }
        }
    }

private:
    Transport transport_;
    testing_support::TempRoot temp_;
    ScopedEnv testFlag_;
    ScopedEnv binary_;
    std::optional<ScopedEnv> ssh_;
    std::unique_ptr<provider::Provider> provider_;
    platform::ChildProcess daemon_;
};

} // namespace provider_test
