/*
 * Appends timestamped, escaped lines to one file, writing each line under a mutex so that lines
 * from different threads never mix. The file is rotated only when a Log is constructed, so a file
 * that grows past the limit while open keeps growing until the next construction.
 */
#include "provider/core/log.h"

#include "platform/base/system_root.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provider {

namespace {

constexpr off_t kRotateSize = 8 * 1024 * 1024;

std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second: 1,234,567 ms since the epoch gives 567, printed
    // as ".567".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

} // namespace

Log::Log() = default;

Log::Log(const std::filesystem::path& file) {
    platform::CreatePrivateFolders(file.parent_path());
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && info.st_size > kRotateSize) {
        const std::string old = file.string() + ".1";
        ::rename(file.c_str(), old.c_str());
    }
    // O_APPEND puts every write at the current end of the file, even when another process appends
    // too. O_CLOEXEC keeps the descriptor out of spawned children.
    fd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

Log::~Log() {
    if (fd_ >= 0) ::close(fd_);
}

std::string Log::Escape(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            // Four characters plus the terminator, so byte 0x1B becomes "\x1B". Bytes from 0x80 up
            // pass unchanged, so UTF-8 text stays readable.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            result += hex;
        } else {
            result += c;
        }
    }
    return result;
}

void Log::Write(std::string_view text) {
    if (fd_ < 0) return;
    // The line is built before the lock is taken, so the lock covers only the writes.
    std::string line = Timestamp() + " [" + std::to_string(::getpid()) + "] " + Escape(text) + "\n";
    std::lock_guard lock(mutex_);
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0 && errno == EINTR) continue;
        // A failed or zero-length write drops the rest of the line.
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace provider
