#pragma once

// A small TLS server for tests of a slave's requests: openssl s_server on a loopback port,
// serving the files of a folder (GET /path answers the file "path" with status 200) and
// requiring a client certificate that the given file trusts.

#include "platform/shell/process.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace provider_test {

// A self-signed certificate and key for `commonName` (also its DNS name) below `folder`.
inline testing::AssertionResult MakeCertificate(const std::filesystem::path& folder, const std::string& name,
                                               const std::string& commonName) {
    const Output output = Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                "-subj /CN=" + commonName + " -addext subjectAltName=DNS:" + commonName + " -keyout " +
                                Quote((folder / (name + ".key")).string()) + " -out " +
                                Quote((folder / (name + ".crt")).string()));
    if (output.status != 0) return testing::AssertionFailure() << output.text;
    return testing::AssertionSuccess();
}

// openssl s_server on a loopback port, ended with the object.
class TlsServer {
public:
    TlsServer(const std::filesystem::path& www, const std::filesystem::path& certificate,
              const std::filesystem::path& key, const std::filesystem::path& trustedClients)
        : port_(testing_support::FreeLoopbackPort()) {
        platform::SpawnRequest request;
        request.program = "openssl";
        request.arguments = {"openssl", "s_server", "-quiet", "-WWW", "-accept", "127.0.0.1:" + std::to_string(port_),
                             "-cert", certificate.string(), "-key", key.string(), "-Verify", "1",
                             "-verify_return_error", "-CAfile", trustedClients.string()};
        request.workingFolder = www.string();
        request.input = platform::StdinMode::Null;
        request.output = platform::OutputMode::Null;
        if (platform::Spawn(request, child_) != 0) throw std::runtime_error("openssl s_server cannot be started");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!testing_support::LoopbackPortAnswers(port_)) {
            if (std::chrono::steady_clock::now() > deadline) {
                Stop();
                throw std::runtime_error("openssl s_server does not answer");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~TlsServer() { Stop(); }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    void Stop() {
        if (!child_.valid()) return;
        ::kill(child_.pid(), SIGTERM);
        child_.Wait();
    }

    std::uint16_t port_;
    platform::ChildProcess child_;
};

} // namespace provider_test
