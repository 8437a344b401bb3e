/*
 * Answers the Tessaro_VersionInfo class with a single object that holds the provider's version,
 * the Subversion library's version and the installed Apache httpd version. The Apache version
 * comes from running the first httpd program found with -v and taking the digits that follow
 * "Apache/" in its output. That probe runs once per process, and its result is kept for every
 * later request, even when it is empty.
 */
#include "provider/handlers/version_info.h"

#include "platform/base/win32_error.h"
#include "platform/shell/process.h"
#include "provider/handlers/handlers.h"

#include <mutex>

namespace provider {

std::string ParseApacheVersion(std::string_view output) {
    constexpr std::string_view marker = "Apache/";
    const std::size_t start = output.find(marker);
    if (start == std::string_view::npos) return {};
    std::size_t end = start + marker.size();
    while (end < output.size() && ((output[end] >= '0' && output[end] <= '9') || output[end] == '.')) ++end;
    return std::string(output.substr(start + marker.size(), end - start - marker.size()));
}

std::string ApacheVersion() {
    static std::once_flag once;
    static std::string version;
    // call_once makes concurrent first callers wait for one probe, and an empty result is kept
    // too, so a missing httpd is not searched for again.
    std::call_once(once, [] {
        for (const char* candidate : {"apache2", "/usr/sbin/apache2", "httpd", "/usr/sbin/httpd"}) {
            const std::string program = platform::FindProgram(candidate);
            if (program.empty()) continue;
            platform::SpawnRequest request;
            request.program = program;
            request.arguments = {program, "-v"};
            request.input = platform::StdinMode::Null;
            request.output = platform::OutputMode::Pipe;
            platform::ChildProcess child;
            if (platform::Spawn(request, child) != ERROR_SUCCESS) continue;
            const std::string output = child.ReadOutput();
            child.Wait();
            version = ParseApacheVersion(output);
            // A candidate that cannot be started, or whose output holds no version, falls through
            // to the next name.
            if (!version.empty()) return;
        }
    });
    return version;
}

void RegisterVersionInfo(Registrar& registrar) {
    const auto make = [](Request& request) {
        Object info = request.Spawn("Tessaro_VersionInfo");
        info.Put("Version", Value::String(request.Context().Version()));
        info.Put("SubversionVersion", Value::String(SubversionVersion()));
        info.Put("ApacheVersion", Value::String(ApacheVersion()));
        return info;
    };
    // Get ignores the keys it is given, so any key answers with the same single object.
    registrar.Tessaro()
        .Class("Tessaro_VersionInfo")
        .Get([make](Request& request, const Object&) -> std::optional<Object> { return make(request); })
        .Enumerate([make](Request& request) { return std::vector<Object>{make(request)}; });
}

} // namespace provider
