/*
 * Splits a command line into arguments, or, when the text is empty, returns the running program's
 * path read from /proc/self/exe. The first argument is scanned on its own, with quotes acting only
 * as delimiters. The remaining arguments go through a loop that tracks the argument being built,
 * the number of backslashes just copied into it, and a counter of quotes. Backslashes are copied
 * as they come and trimmed back when a quote follows them.
 */
#include "platform/shell/command_line.h"

#include "platform/base/win32_error.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::uint32_t RunningProgramPath(std::string& path) {
    std::string buffer(PATH_MAX, '\0');
    // readlink does not add a terminator. A result that fills the whole buffer may be cut short,
    // so it is treated as too long.
    const ssize_t size = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (size < 0) return Win32ErrorFromErrno(errno);
    if (static_cast<std::size_t>(size) >= buffer.size()) return ERROR_FILENAME_EXCED_RANGE;
    buffer.resize(static_cast<std::size_t>(size));
    path = std::move(buffer);
    return ERROR_SUCCESS;
}

} // namespace

std::uint32_t SplitCommandLine(std::string_view text, std::vector<std::string>& arguments) {
    if (text.find('\0') != std::string_view::npos) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> result;
    if (text.empty()) {
        std::string program;
        const auto error = RunningProgramPath(program);
        if (error != ERROR_SUCCESS) return error;
        arguments = {std::move(program)};
        return ERROR_SUCCESS;
    }

    std::size_t pos = 0;
    const std::size_t size = text.size();

    // The program: no escapes, quotes only delimit.
    std::string program;
    if (text[0] == '"') {
        pos = 1;
        while (pos < size && text[pos] != '"') program += text[pos++];
        // Scanning resumes right after the quote, so in `"a"b c` the "b" begins the next argument:
        // the result is {"a", "b", "c"}. An unclosed quote runs the program to the end.
        if (pos < size) ++pos;  // the closing quote
    } else {
        while (pos < size && !IsBlank(text[pos])) program += text[pos++];
    }
    result.push_back(std::move(program));

    while (pos < size && IsBlank(text[pos])) ++pos;
    if (pos < size) {
        std::string current;
        std::size_t backslashes = 0;  // backslashes just copied into `current`
        int quotes = 0;               // 1 while inside a quoted part
        while (pos < size) {
            const char c = text[pos];
            // An argument ends here even when empty, so `p "" x` yields {"p", "", "x"}.
            if (IsBlank(c) && quotes == 0) {
                result.push_back(std::move(current));
                current.clear();
                backslashes = 0;
                while (pos < size && IsBlank(text[pos])) ++pos;
                // Trailing blanks end the loop without adding an argument.
                if (pos == size) break;
                continue;
            }
            if (c == '\\') {
                current += c;
                ++backslashes;
                ++pos;
                continue;
            }
            if (c == '"') {
                if (backslashes % 2 == 0) {
                    // The 2n backslashes are already in `current`; dropping n leaves half, and
                    // this quote toggles quoting.
                    current.resize(current.size() - backslashes / 2);
                    ++quotes;
                } else {
                    // With 2n+1 backslashes, n+1 are dropped and the quote is kept: for `a\\\"b`
                    // the result is `a\"b`.
                    current.resize(current.size() - backslashes / 2 - 1);
                    current += '"';
                }
                ++pos;
                backslashes = 0;
                // Further quotes right behind: every third one is a literal quote.
                while (pos < size && text[pos] == '"') {
                    // The counter reaches 3 on the second quote after the one that opened the
                    // quoted part. That quote is emitted as a literal and quoting ends. For
                    // `"a""b` the result is `a"b`.
                    if (++quotes == 3) {
                        current += '"';
                        quotes = 0;
                    }
                    ++pos;
                }
                // A count of 2 is a quoted part that opened and closed, for example `""`, so
                // quoting ends.
                if (quotes == 2) quotes = 0;
                continue;
            }
            current += c;
            backslashes = 0;
            ++pos;
        }
        // A trailing `""` still yields an empty argument, because the last character is not a
        // blank.
        if (pos == size && (!current.empty() || !IsBlank(text[size - 1]))) result.push_back(std::move(current));
    }
    arguments = std::move(result);
    return ERROR_SUCCESS;
}

} // namespace platform
