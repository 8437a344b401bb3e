/*
 * Reads and writes object path text in several forms: \\SERVER\NAMESPACE:Class.Key="v",N=1,
 * NAMESPACE:Class=@, a bare namespace, or a bare relative path. Parse hands the text to a Parser
 * that walks it once from left to right and fills an ObjectPath through the same setters a builder
 * uses, so both share the checks on servers, namespaces, identifiers and key text. ObjectPath
 * keeps its keys sorted by name, so GetText gives one spelling per path whatever order the keys
 * were added or parsed in.
 */
#include "platform/wmi/object_path.h"

#include "platform/wmi/cim_type.h"
#include "platform/wmi/computer_name.h"
#include "platform/wmi/error.h"
#include "platform/wmi/value.h"

#include <algorithm>
#include <charconv>

namespace platform::wmi {

namespace {

// ASCII only; bytes of multibyte UTF-8 characters are never word characters.
bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// A server is 1 to 255 bytes not starting with '-' and made of word characters, dots and hyphens,
// or else any name ParseComputerName accepts.
bool ValidServer(std::string_view server) {
    if (server.empty() || server.size() > 255 || server.front() == '-') return false;
    return std::all_of(server.begin(), server.end(),
                       [](char c) { return IsWordChar(c) || c == '.' || c == '-'; }) ||
           ParseComputerName(server).has_value();
}

bool ValidNamespace(std::string_view nameSpace) {
    if (nameSpace.empty() || nameSpace.size() > 1024) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(nameSpace.find('\\', start), nameSpace.size());
        const std::string_view segment = nameSpace.substr(start, end - start);
        if (segment.empty() || !std::all_of(segment.begin(), segment.end(), IsWordChar)) return false;
        if (end == nameSpace.size()) return true;
        start = end + 1;
    }
}

bool ValidKeyText(std::string_view value) {
    return IsValidUtf8(value) && std::none_of(value.begin(), value.end(), IsControl);
}

// Setter failures use WBEM_E_INVALID_PARAMETER; Parse turns them into WBEM_E_INVALID_OBJECT_PATH.
[[noreturn]] void Invalid(const std::string& what) {
    throw Error(WBEM_E_INVALID_PARAMETER, "object path: " + what);
}

// Strict reader of path text; every fault is reported with its byte offset, never the text.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    ObjectPath Run() {
        if (text_.empty()) Fail("empty path");
        if (text_.size() > ObjectPath::kMaxLength) Fail("path longer than 65536 bytes");
        // For \\srv\root:Cls, the server is the text between the leading backslashes and the next
        // backslash, and the namespace starts right after that backslash.
        if (text_.starts_with("\\\\")) {
            pos_ = 2;
            const std::size_t end = text_.find('\\', pos_);
            if (end == std::string_view::npos) Fail("server without a namespace");
            const std::string_view server = text_.substr(pos_, end - pos_);
            if (!ValidServer(server)) Fail("invalid server name");
            path_.SetServer(std::string(server));
            pos_ = end + 1;
            if (ReadNamespace()) return path_;
        } else {
            // Without a server, the leading run of word characters and backslashes decides the
            // form. A following ':', as in root:Cls, marks a namespace; a run holding a backslash
            // with no ':' is a namespace; anything else, such as Cls.Id=1, starts with the class.
            std::size_t i = 0;
            while (i < text_.size() && (IsWordChar(text_[i]) || text_[i] == '\\')) ++i;
            const std::string_view prefix = text_.substr(0, i);
            if (i < text_.size() && text_[i] == ':') {
                if (ReadNamespace()) return path_;
            } else if (prefix.find('\\') != std::string_view::npos) {
                if (ReadNamespace()) return path_;
            }
        }
        ReadObject();
        return path_;
    }

private:
    // Reads the namespace at pos_; true when the path ends with it, else pos_ is past the ':'.
    bool ReadNamespace() {
        // The scan stops at the first character that is neither a word character nor a backslash,
        // and that character must be ':' or the end of the text.
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (IsWordChar(text_[pos_]) || text_[pos_] == '\\')) ++pos_;
        const std::string_view nameSpace = text_.substr(start, pos_ - start);
        if (!ValidNamespace(nameSpace)) Fail("invalid namespace", start);
        path_.SetNamespace(std::string(nameSpace));
        if (pos_ == text_.size()) return true;
        if (text_[pos_] != ':') Fail("unexpected character after the namespace");
        ++pos_;
        return false;
    }

    void ReadObject() {
        const std::string className = ReadIdentifier("class name");
        path_.SetClass(className);
        if (pos_ == text_.size()) return;
        if (text_[pos_] == '=') {
            ++pos_;
            // A singleton suffix must be exactly =@ at the end of the text, so Cls=@x or Cls=@
            // followed by keys fails.
            if (pos_ + 1 != text_.size() || text_[pos_] != '@') Fail("expected '@' ending a singleton path");
            path_.MakeSingleton();
            return;
        }
        if (text_[pos_] != '.') Fail("expected '.' or '=' after the class name");
        ++pos_;
        while (true) {
            const std::size_t keyStart = pos_;
            std::string name = ReadIdentifier("key name");
            if (pos_ == text_.size() || text_[pos_] != '=') Fail("expected '=' after a key name");
            ++pos_;
            // The duplicate is caught here, before AddStringKey or ReadInteger would catch it, so
            // the error points at the start of the repeated key name.
            if (path_.FindKey(name) != nullptr) Fail("duplicate key", keyStart);
            // A leading quote selects a string key; anything else must be an optionally signed run
            // of decimal digits.
            if (pos_ < text_.size() && text_[pos_] == '"') {
                path_.AddStringKey(std::move(name), ReadQuoted());
            } else {
                ReadInteger(std::move(name));
            }
            if (pos_ == text_.size()) return;
            if (text_[pos_] != ',') Fail("expected ',' between keys");
            ++pos_;
        }
    }

    std::string ReadIdentifier(const char* what) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
        const std::string_view name = text_.substr(start, pos_ - start);
        if (!IsIdentifier(name)) Fail(std::string("invalid ") + what, start);
        return std::string(name);
    }

    std::string ReadQuoted() {
        const std::size_t start = pos_;
        ++pos_;
        std::string value;
        while (true) {
            if (pos_ == text_.size()) Fail("unterminated quoted value", start);
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                break;
            }
            if (c == '\\') {
                if (pos_ + 1 == text_.size() || (text_[pos_ + 1] != '"' && text_[pos_ + 1] != '\\')) {
                    Fail("invalid escape in a quoted value");
                }
                value += text_[pos_ + 1];
                pos_ += 2;
                continue;
            }
            // Raw control bytes are refused here, matching ValidKeyText, which AddStringKey
            // applies afterwards.
            if (IsControl(c)) Fail("control character in a quoted value");
            value += c;
            ++pos_;
        }
        if (!IsValidUtf8(value)) Fail("quoted value is not valid UTF-8", start);
        return value;
    }

    void ReadInteger(std::string name) {
        const std::size_t start = pos_;
        const bool negative = pos_ < text_.size() && text_[pos_] == '-';
        if (negative) ++pos_;
        const std::size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        if (pos_ == digits) Fail("expected a quoted string or an integer key value", start);
        std::uint64_t magnitude = 0;
        // from_chars reports out of range for anything above 18446744073709551615, which then
        // fails here.
        const auto result = std::from_chars(text_.data() + digits, text_.data() + pos_, magnitude);
        if (result.ec != std::errc()) Fail("integer key value out of range", start);
        // A minus sign with a zero magnitude, as in -0, is stored as unsigned 0.
        if (!negative || magnitude == 0) {
            path_.AddUnsignedKey(std::move(name), magnitude);
        } else if (magnitude <= 0x8000000000000000u) {
            // The negation is done in unsigned arithmetic and converted modulo 2^64: -5 gives
            // 2^64-5, which converts to -5, and -9223372036854775808 gives 2^63, the int64
            // minimum.
            path_.AddIntegerKey(std::move(name), static_cast<std::int64_t>(~magnitude + 1u));
        } else {
            Fail("integer key value out of range", start);
        }
    }

    // Messages carry only the byte offset, never the path text itself.
    [[noreturn]] void Fail(const std::string& what) const { Fail(what, pos_); }
    [[noreturn]] void Fail(const std::string& what, std::size_t at) const {
        throw Error(WBEM_E_INVALID_OBJECT_PATH,
                    "invalid object path: " + what + " at offset " + std::to_string(at));
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    ObjectPath path_;
};

// Writes exactly the escapes ReadQuoted accepts, so parsing the output returns the same value.
void AppendQuoted(std::string& out, std::string_view value) {
    out += '"';
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

} // namespace

ObjectPath ObjectPath::Parse(std::string_view text) {
    try {
        return Parser(text).Run();
    } catch (const Error& error) {
        // Parser failures already carry the right code; errors from the setters arrive as
        // WBEM_E_INVALID_PARAMETER and are rewrapped here.
        if (error.Code() == WBEM_E_INVALID_OBJECT_PATH) throw;
        throw Error(WBEM_E_INVALID_OBJECT_PATH, std::string("invalid object path: ") + error.what());
    }
}

ObjectPath& ObjectPath::SetServer(std::string server) {
    if (!ValidServer(server)) Invalid("invalid server name");
    server_ = std::move(server);
    return *this;
}

ObjectPath& ObjectPath::SetNamespace(std::string nameSpace) {
    if (!ValidNamespace(nameSpace)) Invalid("invalid namespace");
    namespace_ = std::move(nameSpace);
    return *this;
}

ObjectPath& ObjectPath::SetClass(std::string className) {
    if (!IsIdentifier(className)) Invalid("invalid class name");
    class_ = std::move(className);
    return *this;
}

void ObjectPath::InsertKey(Key key) {
    if (!IsIdentifier(key.name)) Invalid("invalid key name");
    // Keys and the singleton mark exclude each other: InsertKey refuses keys after MakeSingleton,
    // and MakeSingleton refuses a path that has keys.
    if (singleton_) Invalid("a singleton path has no keys");
    if (FindKey(key.name) != nullptr) Invalid("duplicate key '" + key.name + "'");
    // upper_bound with LessName keeps keys_ sorted by name, so adding b and then a stores a, b;
    // duplicates are found with EqualNames before insertion.
    const auto at = std::upper_bound(keys_.begin(), keys_.end(), key,
                                     [](const Key& a, const Key& b) { return LessName(a.name, b.name); });
    keys_.insert(at, std::move(key));
}

ObjectPath& ObjectPath::AddStringKey(std::string name, std::string value) {
    if (!ValidKeyText(value)) Invalid("key value with control characters or invalid UTF-8");
    InsertKey(Key{std::move(name), std::move(value), true});
    return *this;
}

ObjectPath& ObjectPath::AddIntegerKey(std::string name, std::int64_t value) {
    // Integer keys are kept as decimal text and written unquoted by GetRelativeText.
    InsertKey(Key{std::move(name), std::to_string(value), false});
    return *this;
}

ObjectPath& ObjectPath::AddUnsignedKey(std::string name, std::uint64_t value) {
    InsertKey(Key{std::move(name), std::to_string(value), false});
    return *this;
}

ObjectPath& ObjectPath::MakeSingleton() {
    if (!keys_.empty()) Invalid("a path with keys cannot be a singleton path");
    singleton_ = true;
    return *this;
}

const ObjectPath::Key* ObjectPath::FindKey(std::string_view name) const {
    for (const Key& key : keys_) {
        if (EqualNames(key.name, name)) return &key;
    }
    return nullptr;
}

std::string ObjectPath::GetRelativeText() const {
    // With class Cls and keys a=1 and b="x", the relative text is Cls.a=1,b="x"; the first key
    // follows '.' and later ones follow ','.
    if (class_.empty()) throw Error(WBEM_E_INVALID_OBJECT_PATH, "object path has no class");
    std::string text = class_;
    if (singleton_) {
        text += "=@";
    } else {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            text += i == 0 ? '.' : ',';
            text += keys_[i].name;
            text += '=';
            if (keys_[i].isString) {
                AppendQuoted(text, keys_[i].value);
            } else {
                text += keys_[i].value;
            }
        }
    }
    if (text.size() > kMaxLength) throw Error(WBEM_E_INVALID_OBJECT_PATH, "object path too long");
    return text;
}

std::string ObjectPath::GetText() const {
    // A namespace-only path is allowed and is written without a colon, but a server needs a
    // namespace, and a path with neither class nor namespace is empty.
    if (!server_.empty() && namespace_.empty()) {
        throw Error(WBEM_E_INVALID_OBJECT_PATH, "object path has a server but no namespace");
    }
    std::string text;
    if (!server_.empty()) text = "\\\\" + server_ + "\\";
    text += namespace_;
    if (!class_.empty() || !keys_.empty() || singleton_) {
        if (!namespace_.empty()) text += ':';
        text += GetRelativeText();
    } else if (namespace_.empty()) {
        throw Error(WBEM_E_INVALID_OBJECT_PATH, "empty object path");
    }
    // The length is checked again here because the server and namespace add to the relative text,
    // which was already checked.
    if (text.size() > kMaxLength) throw Error(WBEM_E_INVALID_OBJECT_PATH, "object path too long");
    return text;
}

} // namespace platform::wmi
