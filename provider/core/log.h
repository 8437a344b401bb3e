#pragma once

// The provider's log: one line per call and per failure, appended to a file under the system
// root. Lines never carry parameter values (passwords travel as parameters); control
// characters in logged text are escaped so that one entry is always one line.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace provider {

class Log {
public:
    /// Appends to `file` (created 0600, its folder 0700). A file that cannot be opened leaves a
    /// log that discards everything; Ok() tells. A file over 8 MiB is moved to "<file>.1" first.
    explicit Log(const std::filesystem::path& file);
    /// A log that discards everything.
    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    bool Ok() const { return fd_ >= 0; }
    /// Writes "<UTC time> [<pid>] <text>" as one line. Thread-safe.
    void Write(std::string_view text);

    /// The text with control characters written as \n, \t or \xHH.
    static std::string Escape(std::string_view text);

private:
    int fd_ = -1;
    std::mutex mutex_;
};

} // namespace provider
