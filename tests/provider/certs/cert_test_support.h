#pragma once

// Shared pieces of the certificate tests: outside commands, files, failures and a provider with
// the web server's Tessaro_Service instance.

#include "platform/base/hresult.h"
#include "platform/wmi/services.h"
#include "provider/core/provider_error.h"
#include "tests/provider/provider_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace provider_test {

namespace wmi = platform::wmi;

inline constexpr char kWebServer[] = "Tessaro_Service.Name=\"TessaroServer\"";

struct CommandOutcome {
    int exitCode = -1;
    std::string output;
};

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/// Runs a shell command; standard error is merged into the output.
inline CommandOutcome RunCommand(const std::string& command) {
    CommandOutcome outcome;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) outcome.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

/// The output of a command that must succeed.
inline std::string Openssl(const std::string& arguments) {
    const CommandOutcome outcome = RunCommand("openssl " + arguments);
    EXPECT_EQ(outcome.exitCode, 0) << "openssl " << arguments << "\n" << outcome.output;
    return outcome.output;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

inline unsigned ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

/// Every file below `folder` with its content (empty when the folder does not exist).
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_regular_file()) files[entry->path().lexically_relative(folder).string()] = ReadFile(entry->path());
    }
    return files;
}

/// The failure of a call: its code and the Description of its extended error.
struct Failure {
    HRESULT code = S_OK;
    std::string description;
};

inline Failure FailureOf(const std::function<void()>& call) {
    Failure failure;
    try {
        call();
    } catch (const wmi::CallFailure& error) {
        failure.code = error.Code();
        if (error.ErrorObject() && !error.ErrorObject()->IsNull("Description")) {
            failure.description = error.ErrorObject()->Get("Description").GetString();
        }
    } catch (const provider::ProviderError& error) {
        failure.code = error.Code();
        failure.description = error.Description();
    }
    return failure;
}

/// A provider on a fresh root reached over one transport, with helpers for the certificate
/// methods of the web server's service instance.
class CertificateProvider {
public:
    explicit CertificateProvider(Transport transport = Transport::InProcess)
        : harness_(transport), services_(harness_.Connect()) {}

    std::filesystem::path Root() const { return harness_.Root(); }
    std::filesystem::path TlsFolder() const { return Root() / "conf" / "tls"; }
    wmi::Services& Services() { return *services_; }

    wmi::Object In(const std::string& path, const std::string& method) {
        const std::string className = path.substr(0, path.find('.'));
        return services_->GetClass(className)->GetMethod(method).SpawnInParameters();
    }
    wmi::Object Call(const std::string& path, const std::string& method, const wmi::Object& in) {
        return services_->ExecMethod(path, method, in, {});
    }
    wmi::Object CallServer(const std::string& method, const wmi::Object& in) { return Call(kWebServer, method, in); }

    /// In-parameters of the server's subject methods, with Days 30 where the method takes it.
    wmi::Object SubjectIn(const std::string& method, const std::string& commonName,
                          std::vector<std::string> additionalNames = {}) {
        wmi::Object in = In(kWebServer, method);
        in.Put("CommonName", wmi::Value::String(commonName));
        in.Put("AdditionalNames", wmi::Value::StringArray(std::move(additionalNames)));
        in.Put("Organization", wmi::Value::String("Example Org"));
        in.Put("OrganizationUnit", wmi::Value::String("Operations"));
        in.Put("CountryCode", wmi::Value::String("de"));
        in.Put("State", wmi::Value::String("Berlin"));
        in.Put("City", wmi::Value::String("Berlin"));
        if (method != "CreateCertificateRequest") in.Put("Days", wmi::Value::UInt32(30));
        return in;
    }

    void Import(const std::string& text) {
        wmi::Object in = In(kWebServer, "ImportCertificate");
        in.Put("Base64Certificate", wmi::Value::String(text));
        CallServer("ImportCertificate", in);
    }
    std::uint32_t Validate(const std::string& text) {
        wmi::Object in = In(kWebServer, "ValidateCertificate");
        in.Put("Base64Certificate", wmi::Value::String(text));
        return CallServer("ValidateCertificate", in).Get("ReturnValue").GetUInt32();
    }
    /// GetCertificateInformation's ReturnValue (NULL when no certificate is installed).
    wmi::Value Information() {
        return services_->ExecMethod(kWebServer, "GetCertificateInformation", std::nullopt, {}).Get("ReturnValue");
    }

private:
    ProviderHarness harness_;
    std::shared_ptr<wmi::Services> services_;
};

} // namespace provider_test
