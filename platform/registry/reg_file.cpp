/*
 * Converts between stored keys and .reg text. Export walks a key's subtree depth-first inside one
 * read transaction, writing a [full name] section per key with its values as quoted strings,
 * dword: numbers or hex lines. Import first parses the whole text, decoded from UTF-16 or UTF-8,
 * into a list of operations, so a syntax error writes nothing. It then begins one write
 * transaction per hive named, applies the operations in text order with value operations acting on
 * the key of the latest [key] line, and commits only when every operation succeeded.
 */
#include "platform/registry/reg_file.h"

#include "platform/base/utf.h"
#include "platform/registry/hive_store.h"
#include "platform/registry/locations.h"
#include "platform/registry/names.h"
#include "platform/registry/value_data.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform::registry {

namespace {

// ---------------------------------------------------------------------------------------------
// Export

constexpr std::size_t kHexLineWidth = 76;

// Escapes only backslash and double quote, the two escapes ReadQuoted accepts, so exported names
// and strings read back unchanged; a\b becomes "a\\b".
std::string Quote(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void AppendHex(std::string& text, std::string prefix, std::span<const std::uint8_t> data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line = std::move(prefix);
    for (std::size_t i = 0; i < data.size(); ++i) {
        line += kDigits[data[i] >> 4];
        line += kDigits[data[i] & 0x0F];
        // The last byte gets no comma and never triggers a break, so the output never ends in a
        // dangling backslash.
        if (i + 1 == data.size()) break;
        line += ',';
        if (line.size() >= kHexLineWidth) {
            text += line + "\\\n";
            line = "  ";
        }
    }
    text += line + '\n';
}

void AppendValue(std::string& text, const Value& value) {
    // The default value, whose name is empty, is written as @.
    std::string prefix = value.name.empty() ? "@=" : Quote(value.name) + '=';
    // A string that IsPlainString rejects falls through to the hex(N): form, which keeps its exact
    // bytes.
    if (value.type == REG_SZ && IsPlainString(value.data)) {
        std::string string;
        DecodeString(value.data, string);
        text += prefix + Quote(string) + '\n';
        return;
    }
    std::uint32_t number = 0;
    // A DWORD whose data DecodeDword rejects is also written in hex(N): form, so none of its bytes
    // are lost.
    if (value.type == REG_DWORD && DecodeDword(value.data, number) == ERROR_SUCCESS) {
        char buffer[16];
        // %08x pads to eight digits, the most ParseHexNumber accepts on import.
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(number));
        text += prefix + buffer + '\n';
        return;
    }
    if (value.type == REG_BINARY) {
        prefix += "hex:";
    } else {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.type));
        prefix += buffer;
    }
    AppendHex(text, std::move(prefix), value.data);
}

// Writes the section for id, then recurses into each child with its name appended after a
// backslash, so a parent comes before its subtree and siblings follow the order Children returns.
// The first store error stops the walk and is returned, leaving text with a partial export.
std::uint32_t ExportTree(HiveStore& store, std::int64_t id, const std::string& fullName, std::string& text) {
    std::vector<Value> values;
    if (const auto error = store.ValuesOf(id, values)) return error;
    text += '[' + fullName + "]\n";
    for (const auto& value : values) AppendValue(text, value);
    text += '\n';
    std::vector<KeyRow> children;
    if (const auto error = store.Children(id, children)) return error;
    for (const auto& child : children) {
        if (const auto error = ExportTree(store, child.id, fullName + '\\' + child.name, text)) return error;
    }
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Import: the text is parsed whole into operations before anything is written.

struct Operation {
    // line is the 1-based text line used in ImportError; hive and path name the key; name, type
    // and data matter only to the value kinds.
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind = Kind::CreateKey;
    std::size_t line = 0;
    Hive hive = Hive::LocalMachine;
    std::string path;
    std::string name;
    std::uint32_t type = REG_NONE;
    Bytes data;
};

struct ParseFailure {
    std::string message;
};

// Strips spaces and tabs only; all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// ERROR_INVALID_PARAMETER from SplitKeyPath or CheckValueName means a length or depth limit; every
// other code means a bad component or character.
std::string NameProblem(std::uint32_t error) {
    return error == ERROR_INVALID_PARAMETER
               ? "is too long or nested too deep"
               : "holds an empty name, \".\", \"..\", a control character or text that is not UTF-8";
}

// Reads a quoted text at the start of `text` (which starts with the quote); `rest` is what
// follows the closing quote.
std::optional<ParseFailure> ReadQuoted(std::string_view text, std::string& value, std::string_view& rest) {
    value.clear();
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            rest = text.substr(i + 1);
            return std::nullopt;
        }
        if (c == '\\') {
            // A backslash at the end of the text or before any other character is an error,
            // matching what Quote writes.
            if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) {
                return ParseFailure{"a backslash in quotes must be followed by \\ or \""};
            }
            value += text[++i];
            continue;
        }
        value += c;
    }
    // Reached when the text ends before a closing quote, including a lone opening quote.
    return ParseFailure{"a quoted text has no closing quote"};
}

bool ParseHexNumber(std::string_view digits, std::uint32_t& number) {
    // At most eight digits so the number fits in 32 bits; from_chars must consume every character,
    // so "12g" or " 12" fails.
    if (digits.empty() || digits.size() > 8) return false;
    const auto [end, result] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    return result == std::errc() && end == digits.data() + digits.size();
}

// Blank data gives zero bytes. Each trimmed item must be one or two hex digits, so "1" reads as
// 0x01, while an empty item from "01,,02" or a trailing comma fails.
std::optional<ParseFailure> ParseHexBytes(std::string_view list, Bytes& data) {
    data.clear();
    list = Trim(list);
    if (list.empty()) return std::nullopt;
    std::size_t start = 0;
    while (true) {
        const auto comma = list.find(',', start);
        const auto item = Trim(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
        std::uint32_t byte = 0;
        if (item.size() > 2 || !ParseHexNumber(item, byte)) {
            return ParseFailure{"hex data must be bytes of two hexadecimal digits separated by commas"};
        }
        data.push_back(static_cast<std::uint8_t>(byte));
        // Checked per byte, so an oversized list fails as soon as it passes kMaxDataSize.
        if (data.size() > kMaxDataSize) return ParseFailure{"the value data is larger than 1 MiB"};
        if (comma == std::string_view::npos) return std::nullopt;
        start = comma + 1;
    }
}

// Sets kind, type and data from the text after "="; kind stays SetValue unless the text is exactly
// "-", which deletes the value.
std::optional<ParseFailure> ParseData(std::string_view text, Operation& operation) {
    operation.kind = Operation::Kind::SetValue;
    if (text == "-") {
        operation.kind = Operation::Kind::DeleteValue;
        return std::nullopt;
    }
    if (text.starts_with('"')) {
        std::string string;
        std::string_view rest;
        if (auto failure = ReadQuoted(text, string, rest)) return failure;
        if (!Trim(rest).empty()) return ParseFailure{"unexpected text after the closing quote"};
        // The quoted text is re-encoded in the stored string form, and that encoded size is what
        // the limit is checked against.
        const auto error = EncodeString(string, operation.data);
        if (error) return ParseFailure{"the string is not UTF-8 text"};
        if (operation.data.size() > kMaxDataSize) return ParseFailure{"the value data is larger than 1 MiB"};
        operation.type = REG_SZ;
        return std::nullopt;
    }
    if (text.starts_with("dword:")) {
        std::uint32_t number = 0;
        // For example "dword:ff" gives the number 255.
        if (!ParseHexNumber(text.substr(6), number)) return ParseFailure{"dword: must be followed by 1 to 8 hexadecimal digits"};
        operation.type = REG_DWORD;
        operation.data = EncodeDword(number);
        return std::nullopt;
    }
    if (text.starts_with("hex:")) {
        operation.type = REG_BINARY;
        return ParseHexBytes(text.substr(4), operation.data);
    }
    // For "hex(7):01,02" the digits between "hex(" and "):" give type 7 and the list after it the
    // bytes 01 and 02.
    if (text.starts_with("hex(")) {
        const auto close = text.find("):");
        if (close == std::string_view::npos || !ParseHexNumber(text.substr(4, close - 4), operation.type)) {
            return ParseFailure{"hex( must be followed by a hexadecimal type number and \"):\""};
        }
        return ParseHexBytes(text.substr(close + 2), operation.data);
    }
    return ParseFailure{"the value data is not \"text\", dword:, hex:, hex(N): or -"};
}

// Decodes the whole text to UTF-8 lines without their line ends.
std::optional<ParseFailure> SplitLines(std::string_view text, std::vector<std::string>& lines) {
    std::string decoded;
    // A UTF-16 little-endian byte order mark: the rest is read as byte pairs, low byte first,
    // starting at 2 to skip the mark, then converted to UTF-8.
    if (text.starts_with("\xFF\xFE")) {
        // An even total keeps text[i + 1] inside the text for every pair.
        if (text.size() % 2 != 0) return ParseFailure{"the UTF-16 text has an odd number of bytes"};
        std::u16string units;
        for (std::size_t i = 2; i < text.size(); i += 2) {
            units += static_cast<char16_t>(static_cast<unsigned char>(text[i]) | (static_cast<unsigned char>(text[i + 1]) << 8));
        }
        decoded = Utf16ToUtf8(units);
    } else {
        // A UTF-8 byte order mark is dropped; any other text is taken as UTF-8 unchanged.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        decoded = text;
    }
    std::size_t start = 0;
    // The <= makes text that ends in a line end yield a final empty line, and empty text yield one
    // empty line, which then fails the header check.
    while (start <= decoded.size()) {
        auto end = decoded.find('\n', start);
        if (end == std::string::npos) end = decoded.size();
        std::string line = decoded.substr(start, end - start);
        // Accepts both \n and \r\n line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return std::nullopt;
}

// Fills operations in text order or stops at the first bad line, setting error with its 1-based
// line number (0 for a decoding failure) and returning ERROR_INVALID_DATA; operations may then
// hold those parsed before it.
std::uint32_t Parse(std::string_view text, std::vector<Operation>& operations, ImportError& error) {
    const auto fail = [&](std::size_t line, std::string message) {
        error = {line, std::move(message)};
        return ERROR_INVALID_DATA;
    };
    std::vector<std::string> lines;
    if (auto failure = SplitLines(text, lines)) return fail(0, failure->message);
    const auto header = lines.empty() ? std::string_view() : Trim(lines[0]);
    // The current header and REGEDIT4 are both accepted, with blanks around them ignored.
    if (header != kRegFileHeader && header != "REGEDIT4") {
        return fail(1, "the text does not start with \"" + std::string(kRegFileHeader) + "\"");
    }

    std::optional<Operation> section;  // the key that value lines belong to
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::size_t lineNumber = index + 1;
        std::string_view line = Trim(lines[index]);
        if (line.empty() || line.starts_with(';')) continue;

        if (line.starts_with('[')) {
            if (!line.ends_with(']')) return fail(lineNumber, "a key line must end with \"]\"");
            std::string_view inner = line.substr(1, line.size() - 2);
            Operation operation;
            operation.kind = Operation::Kind::CreateKey;
            operation.line = lineNumber;
            // A leading '-' inside the brackets deletes the key and its subtree.
            if (inner.starts_with('-')) {
                operation.kind = Operation::Kind::DeleteKey;
                inner.remove_prefix(1);
            }
            std::string_view path;
            if (!SplitRootedPath(inner, operation.hive, path)) {
                return fail(lineNumber, "the key name does not start with HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE");
            }
            std::vector<std::string_view> parts;
            // The path is checked here so a bad key name fails before anything is written;
            // ResolveKey splits it again when applying.
            if (const auto problem = SplitKeyPath(path, parts)) return fail(lineNumber, "the key name " + NameProblem(problem));
            // Only deletion is refused: a section naming a hive alone is valid and resolves to the
            // root row.
            if (operation.kind == Operation::Kind::DeleteKey && parts.empty()) {
                return fail(lineNumber, "a hive root cannot be deleted");
            }
            operation.path = path;
            operations.push_back(operation);
            // A deleted key takes no values, so value lines after [-...] fail until the next [key]
            // line.
            if (operation.kind == Operation::Kind::CreateKey) section = operation;
            else section.reset();
            continue;
        }

        if (!line.starts_with('"') && !line.starts_with('@')) {
            return fail(lineNumber, "the line is neither a [key], a \"value\"=data line nor a comment");
        }
        if (!section) return fail(lineNumber, "a value line must follow a [key] line");
        // The value operation copies the section's hive and path; Apply writes it to the key id
        // left by the latest CreateKey.
        Operation operation = *section;
        operation.line = lineNumber;
        std::string_view rest;
        if (line.starts_with('@')) {
            // For @ the name stays empty, which is the default value.
            rest = line.substr(1);
        } else if (auto failure = ReadQuoted(line, operation.name, rest)) {
            return fail(lineNumber, failure->message);
        }
        if (const auto problem = CheckValueName(operation.name)) {
            return fail(lineNumber, "the value name " + NameProblem(problem));
        }
        rest = Trim(rest);
        if (!rest.starts_with('=')) return fail(lineNumber, "the value name must be followed by \"=\"");
        std::string data(Trim(rest.substr(1)));
        // Hex data may go on over lines that end in a backslash.
        if (data.starts_with("hex")) {
            while (data.ends_with('\\')) {
                data.pop_back();
                // index moves past each joined line so the outer loop does not parse it again;
                // errors still name the value's first line.
                if (++index >= lines.size()) return fail(lineNumber, "the hex data goes on past the end of the text");
                data += Trim(lines[index]);
                // Caps the joined text at four characters per allowed byte so continuation lines
                // cannot grow it without bound; ParseHexBytes applies the exact byte limit.
                if (data.size() > 4 * kMaxDataSize) return fail(lineNumber, "the value data is larger than 1 MiB");
            }
        }
        if (auto failure = ParseData(data, operation)) return fail(lineNumber, failure->message);
        operations.push_back(std::move(operation));
    }
    return ERROR_SUCCESS;
}

// Walks from the hive root one component at a time. With create, each missing component is added
// under the last key found, so for "A\B" where only A exists, B is created under A. Without it,
// the first missing component ends the walk with found false and id left at its parent.
std::uint32_t ResolveKey(HiveStore& store, const std::string& path, bool create, std::int64_t& id, bool& found) {
    std::vector<std::string_view> parts;
    if (const auto error = SplitKeyPath(path, parts)) return error;
    id = kRootKeyId;
    found = true;
    for (const auto part : parts) {
        KeyRow child;
        if (const auto error = store.FindChild(id, part, child, found)) return error;
        if (found) {
            id = child.id;
            continue;
        }
        if (!create) return ERROR_SUCCESS;
        if (const auto error = store.AddChild(id, part, id)) return error;
        found = true;
    }
    return ERROR_SUCCESS;
}

// Runs one operation inside the already begun write transaction. CreateKey stores its resolved id
// in sectionKey for the value operations that follow it; Parse only lets a value operation follow
// a CreateKey of the same hive.
std::uint32_t Apply(HiveStore& store, const Operation& operation, std::int64_t& sectionKey) {
    std::int64_t id = 0;
    bool found = false;
    bool removed = false;
    switch (operation.kind) {
    case Operation::Kind::CreateKey:
        return ResolveKey(store, operation.path, true, sectionKey, found);
    case Operation::Kind::DeleteKey:
        if (const auto error = ResolveKey(store, operation.path, false, id, found)) return error;
        // Deleting a key that does not exist succeeds without change.
        return found ? store.RemoveTree(id, true) : ERROR_SUCCESS;
    case Operation::Kind::SetValue:
        return store.PutValue(sectionKey, operation.name, operation.type, operation.data);
    case Operation::Kind::DeleteValue:
        // Whether the value existed is ignored, so deleting a missing value succeeds.
        return store.RemoveValue(sectionKey, operation.name, removed);
    }
    // Reached only for a kind outside the four enumerators.
    return ERROR_INVALID_PARAMETER;
}

} // namespace

std::uint32_t ExportKey(const Key& key, std::string& text) {
    if (const auto error = KeyAccess::Usable(key, Access::Read)) return error;
    HiveStore& store = *KeyAccess::Store(key);
    // The read transaction holds the store's lock for the whole walk below.
    Transaction read(store, false);
    if (const auto error = read.status()) return error;
    bool exists = false;
    if (const auto error = store.KeyExists(KeyAccess::Id(key), exists)) return error;
    // The row behind an open key can be gone, removed after the key was opened.
    if (!exists) return ERROR_KEY_DELETED;
    // Built in body and appended only on success, so text is unchanged on any failure.
    std::string body = std::string(kRegFileHeader) + "\n\n";
    if (const auto error = ExportTree(store, KeyAccess::Id(key), key.FullName(), body)) return error;
    text += body;
    return ERROR_SUCCESS;
}

std::uint32_t ImportRegText(std::string_view text, ImportError& error) {
    error = ImportError();
    std::vector<Operation> operations;
    // A parse failure returns before any hive is opened, so nothing is written.
    if (const auto failure = Parse(text, operations, error)) return failure;

    // One write transaction per hive, begun in a fixed order so that two imports cannot wait on
    // each other, and committed only when every operation has succeeded.
    std::map<Hive, std::shared_ptr<HiveStore>> stores;
    // operator[] inserts an empty pointer for each hive used, giving the set of hives in
    // std::map's fixed key order.
    for (const auto& operation : operations) stores[operation.hive];
    // Declared after stores, so on any return the transactions are destroyed first, rolling back
    // uncommitted work while the stores they refer to are still alive.
    std::vector<std::unique_ptr<Transaction>> transactions;
    for (auto& [hive, store] : stores) {
        // With create true a missing hive file is created rather than reported.
        auto code = HiveStore::Acquire(HiveFile(hive), true, store);
        if (!code) {
            transactions.push_back(std::make_unique<Transaction>(*store, true));
            code = transactions.back()->status();
        }
        // The code comes from Acquire or from the transaction's status, such as
        // ERROR_ACCESS_DENIED for a read-only hive or ERROR_BUSY.
        if (code) {
            error = {0, std::string("cannot write ") + HiveName(hive)};
            return code;
        }
    }
    std::int64_t sectionKey = 0;
    for (const auto& operation : operations) {
        // stores holds every hive an operation names, so this lookup finds a store acquired above.
        if (const auto code = Apply(*stores[operation.hive], operation, sectionKey)) {
            error = {operation.line, "cannot apply the line to " + std::string(HiveName(operation.hive))};
            return code;
        }
    }
    // Committed in the same hive order in which they were begun.
    for (auto& transaction : transactions) {
        if (const auto code = transaction->Commit()) {
            error = {0, "cannot save the changes"};
            return code;
        }
    }
    return ERROR_SUCCESS;
}

} // namespace platform::registry
