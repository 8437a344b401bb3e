// tessaro-reg: reads, writes, exports and imports registry keys from the command line.

#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"
#include "platform/registry/value_data.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform::registry;

namespace {

// Exit status 1 means an operation failed, 2 means the command line was not usable, and 0 means
// success.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Caps a file import at 256 MiB, checked against the file size before reading. Standard input is
// read without this cap.
constexpr std::size_t kMaxImportSize = 256 * 1024 * 1024;

const char* const kUsageText =
    "Usage:\n"
    "  tessaro-reg query KEY [/v NAME | /ve] [/s]\n"
    "  tessaro-reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "  tessaro-reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  tessaro-reg export KEY FILE [/y]\n"
    "  tessaro-reg import FILE\n"
    "\n"
    "KEY is HIVE\\path with HIVE one of HKLM, HKCU, HKCR (or their long names).\n"
    "TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY\n"
    "or REG_NONE. DWORD and QWORD data are decimal or 0x-prefixed hexadecimal; binary data is\n"
    "hexadecimal digits; multi-string items are separated by \\0 (or by /s SEPARATOR).\n"
    "delete without /v, /ve or /va removes the key with everything below it; export replaces an\n"
    "existing FILE only with /y.\n"
    "FILE - stands for standard output (export) or standard input (import).\n";

// Gives the message for the Win32 codes this tool reports. Any other code prints as "Error N.",
// for example "Error 5.". The map is built once, on the first call.
std::string ErrorText(std::uint32_t code) {
    static const std::map<std::uint32_t, const char*> texts = {
        {ERROR_FILE_NOT_FOUND, "The system was unable to find the specified registry key or value."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_INVALID_DATA, "The data is invalid."},
        {ERROR_INVALID_NAME, "The key or value name is not valid."},
        {ERROR_INVALID_PARAMETER, "A name or the data is too long, or a parameter is incorrect."},
        {ERROR_BUSY, "The registry is in use by another process; try again later."},
        {ERROR_DISK_FULL, "There is not enough space on the disk."},
        {ERROR_NO_UNICODE_TRANSLATION, "The text is not valid UTF-8."},
        {ERROR_BADDB, "The registry file is corrupt or of an unknown format."},
        {ERROR_KEY_DELETED, "The key was deleted."},
    };
    const auto found = texts.find(code);
    return found != texts.end() ? found->second : "Error " + std::to_string(code) + ".";
}

// The message goes to standard error, so standard output keeps only query and export data.
int Fail(const std::string& message) {
    std::cerr << "ERROR: " << message << '\n';
    return kFailed;
}

int FailCode(std::uint32_t code) {
    return Fail(ErrorText(code));
}

// A usage problem also prints the whole usage text after the message and exits with status 2.
int Usage(const std::string& problem) {
    std::cerr << "ERROR: " << problem << "\n\n" << kUsageText;
    return kUsage;
}

// Compares byte by byte with the C locale's tolower, so "QUERY" and "Export" both select their
// commands.
bool SameOption(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The arguments of one command: positional ones in order and options by lower-case name.
struct Arguments {
    // Positional arguments keep their original case; only option names are lower-cased.
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool Has(const std::string& name) const { return options.count(name) != 0; }
};

std::optional<std::string> ParseArguments(int argc, char** argv, const std::set<std::string>& withValue,
                                          const std::set<std::string>& flags, Arguments& arguments) {
    // Starts at 2, because argv[1] is the command word that main already dispatched on.
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "/" or "-" is treated as positional, which is how "-" reaches Export and Import
        // as the name for a standard stream.
        if (argument.size() > 1 && (argument[0] == '/' || argument[0] == '-')) {
            // "-V" and "/v" both become "/v", so options may use either prefix, in any case.
            std::string name = "/" + argument.substr(1);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (withValue.count(name)) {
                if (i + 1 >= argc) return "the option " + argument + " needs a value";
                // A repeated option keeps its last value, because the map entry is overwritten.
                arguments.options[name] = argv[++i];
                continue;
            }
            if (flags.count(name)) {
                arguments.options[name] = "";
                continue;
            }
            // A slash may also start a file path.
            if (argument[0] == '-') return "unknown option " + argument;
        }
        arguments.positional.push_back(argument);
    }
    return std::nullopt;
}

bool SplitKeyArgument(const std::string& argument, Hive& hive, std::string& path) {
    std::string_view rest;
    if (!SplitRootedPath(argument, hive, rest)) return false;
    // The string_view points into `argument`, so it is copied into `path` before being trimmed.
    path = rest;
    // A trailing backslash is what people type after a key name; the layer refuses empty names.
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return true;
}

// The value named by /v or /ve; nullopt when neither was given.
std::optional<std::string> ValueNameOption(const Arguments& arguments) {
    // /ve wins when both are given; it names the default value by the empty string.
    if (arguments.Has("/ve")) return std::string();
    if (arguments.Has("/v")) return arguments.options.at("/v");
    return std::nullopt;
}

// Two upper-case digits per byte, with no separators; for example, bytes 0A and FF give "0AFF".
std::string Hex(std::span<const std::uint8_t> data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto byte : data) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// Falls back to hex whenever decoding fails or the type has no text form, so malformed or
// REG_BINARY data still prints.
std::string DisplayData(const Value& value) {
    std::string text;
    std::vector<std::string> list;
    std::uint32_t dword = 0;
    std::uint64_t qword = 0;
    char buffer[32];
    switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        if (DecodeString(value.data, text) == ERROR_SUCCESS) return text;
        break;
    case REG_DWORD:
        if (DecodeDword(value.data, dword) == ERROR_SUCCESS) {
            // For example, 42 prints as 0x2a, in lower-case hex without padding.
            std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(dword));
            return buffer;
        }
        break;
    case REG_QWORD:
        if (DecodeQword(value.data, qword) == ERROR_SUCCESS) {
            std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(qword));
            return buffer;
        }
        break;
    case REG_MULTI_SZ:
        if (DecodeMultiString(value.data, list) == ERROR_SUCCESS) {
            // Items are joined with a literal backslash and zero, the same default separator that
            // add splits on.
            for (std::size_t i = 0; i < list.size(); ++i) text += (i ? "\\0" : "") + list[i];
            return text;
        }
        break;
    default: break;
    }
    return Hex(value.data);
}

void PrintValue(const Value& value) {
    // The default value, stored with an empty name, is shown as "(Default)".
    std::cout << "    " << (value.name.empty() ? "(Default)" : value.name) << "    " << TypeName(value.type) << "    "
              << DisplayData(value) << '\n';
}

// Reads this key's values and subkey names before printing anything for it. With recursion, each
// subkey is opened relative to its parent and printed depth first, and the first error stops the
// walk. Without it, only the subkeys' full names are listed.
std::uint32_t PrintKey(const Key& key, bool recursive) {
    std::vector<Value> values;
    std::vector<std::string> subKeys;
    if (const auto error = key.Values(values)) return error;
    if (const auto error = key.SubKeyNames(subKeys)) return error;
    std::cout << key.FullName() << '\n';
    for (const auto& value : values) PrintValue(value);
    std::cout << '\n';
    for (const auto& name : subKeys) {
        if (!recursive) {
            std::cout << key.FullName() << '\\' << name << '\n';
            continue;
        }
        Key sub;
        if (const auto error = key.Open(name, Access::Read, sub)) return error;
        if (const auto error = PrintKey(sub, true)) return error;
    }
    return ERROR_SUCCESS;
}

int Query(int argc, char** argv) {
    Arguments arguments;
    if (auto problem = ParseArguments(argc, argv, {"/v"}, {"/ve", "/s"}, arguments)) return Usage(*problem);
    if (arguments.positional.size() != 1) return Usage("query takes one KEY");
    Hive hive;
    std::string path;
    if (!SplitKeyArgument(arguments.positional[0], hive, path)) return Usage("KEY must start with HKLM, HKCU or HKCR");
    Key key;
    if (const auto error = Key::Open(hive, path, Access::Read, key)) return FailCode(error);
    // Asking for one value ignores /s and prints only that value under the key's name.
    if (const auto name = ValueNameOption(arguments)) {
        Value value;
        if (const auto error = key.QueryValue(*name, value)) return FailCode(error);
        std::cout << key.FullName() << '\n';
        PrintValue(value);
        return 0;
    }
    if (const auto error = PrintKey(key, arguments.Has("/s"))) return FailCode(error);
    return 0;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
    int base = 10;
    // A "0x" or "0X" prefix switches to base 16.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // from_chars must consume the whole text without overflow. So "4294967296" fails for a 32-bit
    // number, "12abc" fails, and a bare "0x" fails because nothing is left after the prefix.
    return !text.empty() && result == std::errc() && end == text.data() + text.size();
}

std::optional<std::string> EncodeData(std::uint32_t type, const std::string& text, const std::string& separator,
                                      Bytes& data) {
    std::uint32_t error = ERROR_SUCCESS;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        error = EncodeString(text, data);
        break;
    case REG_DWORD: {
        std::uint32_t number = 0;
        // Without /d, the number stays 0, so the value is written as zero.
        if (!text.empty() && !ParseNumber(text, number)) return "REG_DWORD data must be a number from 0 to 4294967295";
        data = EncodeDword(number);
        break;
    }
    case REG_QWORD: {
        std::uint64_t number = 0;
        if (!text.empty() && !ParseNumber(text, number)) return "REG_QWORD data must be a number from 0 to 2^64-1";
        data = EncodeQword(number);
        break;
    }
    case REG_MULTI_SZ: {
        std::vector<std::string> list;
        if (separator.empty()) return "the separator must not be empty";
        // Empty text gives an empty list. With the default separator, "a\0b" gives "a" and "b",
        // while "a\0" gives "a" and an empty item, which EncodeMultiString refuses.
        for (std::size_t start = 0; !text.empty();) {
            const auto end = text.find(separator, start);
            list.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + separator.size();
        }
        error = EncodeMultiString(list, data);
        if (error == ERROR_INVALID_PARAMETER) return "REG_MULTI_SZ items must not be empty";
        break;
    }
    case REG_BINARY:
    case REG_NONE:
        // Takes pairs of hex digits: "0a1" fails the even-length check and "zz" fails from_chars.
        // An empty text gives empty data.
        if (text.size() % 2 != 0) return "binary data must be an even number of hexadecimal digits";
        data.clear();
        for (std::size_t i = 0; i < text.size(); i += 2) {
            std::uint8_t byte = 0;
            const auto [end, result] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
            if (result != std::errc() || end != text.data() + i + 2) return "binary data must be hexadecimal digits";
            data.push_back(byte);
        }
        break;
    // Any other type that ParseTypeName accepts has no text form here.
    default: return "this type cannot be written with add; use import";
    }
    // Encoder errors, such as ERROR_NO_UNICODE_TRANSLATION for text that is not UTF-8, are
    // reported through their message text.
    if (error) return ErrorText(error);
    return std::nullopt;
}

int Add(int argc, char** argv) {
    Arguments arguments;
    if (auto problem = ParseArguments(argc, argv, {"/v", "/t", "/s", "/d"}, {"/ve", "/f"}, arguments)) {
        return Usage(*problem);
    }
    if (arguments.positional.size() != 1) return Usage("add takes one KEY");
    Hive hive;
    std::string path;
    if (!SplitKeyArgument(arguments.positional[0], hive, path)) return Usage("KEY must start with HKLM, HKCU or HKCR");
    const auto name = ValueNameOption(arguments);
    // /t and /d describe a value, so without /v or /ve there is nothing for them to apply to.
    if (!name && (arguments.Has("/t") || arguments.Has("/d"))) return Usage("/t and /d need /v NAME or /ve");

    Bytes data;
    std::uint32_t type = REG_SZ;
    if (name) {
        if (arguments.Has("/t") && !ParseTypeName(arguments.options.at("/t"), type)) {
            return Usage("unknown type " + arguments.options.at("/t"));
        }
        const std::string separator = arguments.Has("/s") ? arguments.options.at("/s") : "\\0";
        const std::string text = arguments.Has("/d") ? arguments.options.at("/d") : "";
        // Data is encoded before the key is touched, so bad data fails without creating the key.
        if (auto problem = EncodeData(type, text, separator, data)) return Fail(*problem);
    }
    Key key;
    // Creates any missing parents. Without /v or /ve, add only makes sure the key exists.
    if (const auto error = Key::Create(hive, path, Access::ReadWrite, key)) return FailCode(error);
    if (name) {
        if (const auto error = key.SetValue(*name, type, data)) return FailCode(error);
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int Delete(int argc, char** argv) {
    Arguments arguments;
    if (auto problem = ParseArguments(argc, argv, {"/v"}, {"/ve", "/va", "/f"}, arguments)) return Usage(*problem);
    if (arguments.positional.size() != 1) return Usage("delete takes one KEY");
    Hive hive;
    std::string path;
    if (!SplitKeyArgument(arguments.positional[0], hive, path)) return Usage("KEY must start with HKLM, HKCU or HKCR");
    if (const auto name = ValueNameOption(arguments)) {
        Key key;
        // Opening with ReadWrite checks the hive's writability at open, before any delete is
        // tried.
        if (const auto error = Key::Open(hive, path, Access::ReadWrite, key)) return FailCode(error);
        if (const auto error = key.DeleteValue(*name)) return FailCode(error);
    } else if (arguments.Has("/va")) {
        Key key;
        std::vector<Value> values;
        if (const auto error = Key::Open(hive, path, Access::ReadWrite, key)) return FailCode(error);
        // Lists the values, then deletes each in its own transaction. A value already gone,
        // removed by another process, is skipped; subkeys are left in place.
        if (const auto error = key.Values(values)) return FailCode(error);
        for (const auto& value : values) {
            if (const auto error = key.DeleteValue(value.name); error && error != ERROR_FILE_NOT_FOUND) return FailCode(error);
        }
    } else {
        // Without this check, an empty path would reach DeleteTree("") on the root, which clears
        // the whole hive while keeping the root.
        if (path.empty()) return Fail("a hive root cannot be deleted");
        Key root;
        if (const auto error = Key::Open(hive, "", Access::ReadWrite, root)) return FailCode(error);
        // Deleting through the root removes the named key itself together with its subtree, not
        // just its contents.
        if (const auto error = root.DeleteTree(path)) return FailCode(error);
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

// Replaces `file` with `text` (owner-only, like the hives it came from) or leaves it as it was.
std::optional<std::string> WriteFileAtomically(const std::filesystem::path& file, const std::string& text) {
    // The temporary file sits beside the target and is suffixed with the process id, so the rename
    // stays within one directory. O_EXCL fails rather than reuse a leftover file of the same name.
    const std::filesystem::path temporary = file.string() + ".tmp-" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot create " + temporary.string() + ": " + std::strerror(errno);
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const auto count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        // A write of zero bytes ends the loop as a failure instead of retrying forever; only EINTR
        // is retried.
        written = count > 0;
        if (written) done += static_cast<std::size_t>(count);
    }
    // fsync runs before the rename, so the new contents are on disk before they replace the old
    // file.
    written = written && fsync(fd) == 0;
    // Saved before close, which may change errno.
    const int savedErrno = errno;
    close(fd);
    if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
        // Reports the errno of whichever step failed: the saved one for write or fsync, the
        // current one for rename.
        const std::string reason = std::strerror(written ? errno : savedErrno);
        // On any failure the temporary file is removed and the target is left as it was.
        unlink(temporary.c_str());
        return "cannot write " + file.string() + ": " + reason;
    }
    return std::nullopt;
}

int Export(int argc, char** argv) {
    Arguments arguments;
    if (auto problem = ParseArguments(argc, argv, {}, {"/y"}, arguments)) return Usage(*problem);
    if (arguments.positional.size() != 2) return Usage("export takes a KEY and a FILE");
    Hive hive;
    std::string path;
    if (!SplitKeyArgument(arguments.positional[0], hive, path)) return Usage("KEY must start with HKLM, HKCU or HKCR");
    Key key;
    std::string text;
    // The whole export is built in memory first, so a failing read writes no file at all.
    if (const auto error = Key::Open(hive, path, Access::Read, key)) return FailCode(error);
    if (const auto error = ExportKey(key, text)) return FailCode(error);
    const std::string& file = arguments.positional[1];
    if (file == "-") {
        std::cout << text;
        // A failed flush, for example into a closed pipe, is reported with status 1.
        return std::cout.flush() ? 0 : Fail("cannot write standard output");
    }
    std::error_code ignored;
    // Without /y, an existing file stops the export; an error while checking for the file counts
    // as the file not existing.
    if (!arguments.Has("/y") && std::filesystem::exists(file, ignored)) return Fail(file + " exists; add /y to replace it");
    if (auto problem = WriteFileAtomically(file, text)) return Fail(*problem);
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int Import(int argc, char** argv) {
    Arguments arguments;
    if (auto problem = ParseArguments(argc, argv, {}, {}, arguments)) return Usage(*problem);
    if (arguments.positional.size() != 1) return Usage("import takes one FILE");
    const std::string& file = arguments.positional[0];
    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::error_code error;
        // The size is checked before anything is read, so an oversized file is refused without
        // loading it.
        const auto size = std::filesystem::file_size(file, error);
        if (error) return Fail("cannot read " + file + ": " + error.message());
        if (size > kMaxImportSize) return Fail(file + " is too large to be a registry file");
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Reaching end of file also sets the fail bit, so only a failure before the end counts as
        // a read error.
        if (!in && !in.eof()) return Fail("cannot read " + file);
    }
    ImportError problem;
    if (const auto error = ImportRegText(text, problem)) {
        std::string where = file == "-" ? "standard input" : file;
        if (problem.line) where += ", line " + std::to_string(problem.line);
        std::string message = where + ": " + problem.message;
        // For ERROR_INVALID_DATA, the parser's message already names what is wrong with the line;
        // other errors, such as ERROR_BUSY, also get their generic text.
        if (error != ERROR_INVALID_DATA) message += ": " + ErrorText(error);
        // ImportRegText applies everything or nothing, so every failure ends with the same note.
        return Fail(message + "; nothing was imported.");
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    const std::string_view command = argv[1];
    // Commands match in any case, and each command parses its own arguments from argv[2] onward.
    if (SameOption(command, "query")) return Query(argc, argv);
    if (SameOption(command, "add")) return Add(argc, argv);
    if (SameOption(command, "delete")) return Delete(argc, argv);
    if (SameOption(command, "export")) return Export(argc, argv);
    if (SameOption(command, "import")) return Import(argc, argv);
    // The help forms print to standard output and exit 0, unlike Usage, which writes to standard
    // error and exits with 2.
    if (SameOption(command, "/?") || SameOption(command, "--help") || SameOption(command, "-h")) {
        std::cout << kUsageText;
        return 0;
    }
    return Usage("unknown command " + std::string(command));
}
