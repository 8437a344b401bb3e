#pragma once

// Small helpers the provider tests share: outside programs run through the shell, and the
// result code of a provider call that is expected to fail.

#include "platform/base/hresult.h"
#include "platform/wmi/services.h"
#include "provider/core/provider_error.h"

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>

namespace provider_test {

struct Output {
    int status = -1;
    std::string text;  // standard output and standard error together
};

/// Runs `command` with /bin/sh and collects what it prints.
inline Output Shell(const std::string& command) {
    Output output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.text.append(buffer.data(), count);
    }
    const int status = ::pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

/// `text` as one shell word.
inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/// The code a call fails with (a failed call, a refused connection or a handler's own error);
/// S_OK when it succeeds.
inline HRESULT CodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::wmi::CallFailure& failure) {
        return failure.Code();
    } catch (const platform::wmi::Error& error) {
        return error.Code();
    } catch (const provider::ProviderError& failure) {
        return failure.Code();
    }
    return S_OK;
}

} // namespace provider_test
