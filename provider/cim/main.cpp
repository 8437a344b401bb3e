// tessaro-cim: the management provider from the shell. See kUsage and provider/README.md.

#include "platform/wmi/computer_name.h"
#include "platform/wmi/json_codec.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/object_path.h"
#include "platform/wmi/services.h"
#include "provider/cim/stdin_value.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace platform::wmi;

// Exit status for a provider call that fails and for any other std::exception that leaves Run;
// main returns it after printing the error.
constexpr int kExitFailure = 1;
// Exit status for every UsageError: bad options or command words, unbalanced brackets in a value,
// two parameters read from standard input, or an empty standard input.
constexpr int kExitUsage = 2;

// main prints this text when any argument is exactly --help or -h, wherever it stands, before the
// options are parsed.
constexpr char kUsage[] = R"(Usage: tessaro-cim [OPTIONS] COMMAND ARGUMENTS

Commands:
  get PATH                       show the instance at an object path, e.g. Tessaro_VersionInfo=@
                                 or Tessaro_Repository.Name="r"
  enum CLASS                     show every instance of a class
  class CLASS                    show a class definition: properties and methods
  call PATH METHOD [Name=Value ...]
                                 call a method on a class (static methods) or an instance path;
                                 each value is read as the type the method declares for it

Options:
  --root DIR                     the local provider of the system root DIR (else $TESSARO_ROOT)
  --computer NAME                the provider of another computer, through ssh: HOST, USER@HOST,
                                 HOST:PORT, USER@HOST:PORT or [IPV6]:PORT; the ssh command is
                                 $TESSARO_SSH (a command line, e.g. "ssh -F FILE") or ssh
  --namespace NS                 root\Tessaro (default) or root\CIMV2
  --json                         machine-readable output (and JSON parameter values, see below)
  --help                         this text

Parameter values:
  text as it stands for string, datetime (DMTF: yyyymmddHHMMSS.ffffff+ZZZ) and reference;
  decimal for the integer types; true/false (or 1/0) for boolean.
  Arrays: [a,b,c]; [] is empty; inside, \, \] \; \} and \\ stand for the character itself.
  Embedded objects: @Class{Name=Value;Name=Value} (arrays and objects may nest);
  object arrays: [@Class{...},@Class{...}].
  With --json, a value starting with { or [ that is valid JSON is read in the JSON form the
  protocol uses: {"class":"C","properties":{...}} for objects, JSON arrays for arrays.
  A parameter that is not named is NULL.
  A value of exactly - is read from standard input, so that it stays out of the command line
  and the process list (e.g. Password=-): one line without its line end; from a terminal after
  a prompt, without echo. At most one parameter may be - in a call; an empty standard input is
  an error (exit status 2).

Exit status: 0 on success, 1 when the provider call fails (the code as 0x%08X and the error's
Description, Summary, Details and ProbableReason on standard error), 2 for bad arguments.
)";

// A type of its own, not an Error, so that main can tell bad arguments (exit 2, with the hint to
// run --help) apart from provider failures (exit 1, with an error code).
struct UsageError {
    std::string message;
};

// Throws rather than exiting, so that the stack unwinds and main alone decides what to print and
// which status to return.
[[noreturn]] void Usage(std::string message) { throw UsageError{std::move(message)}; }

// ---- reading values ----

// Splits at top-level `separator`s: not inside [..] or {..}, not escaped. Escapes are kept so
// that nested parts can be split again.
std::vector<std::string> SplitTop(std::string_view text, char separator) {
    // Example: "a,[b,c],d" split at ',' gives "a", "[b,c]" and "d"; "x\,y" stays whole, because
    // the escape is copied as two characters.
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash as the very last character has nothing to escape, so it falls through and is
        // kept as an ordinary character.
        if (c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        // Square brackets and braces share one depth counter. A closer at depth 0 is kept as text
        // and never drives the depth below zero.
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && depth > 0) --depth;
        if (c == separator && depth == 0) {
            parts.push_back(std::move(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // This throws UsageError, not Error, so it passes through the parameter rewrapping in Run and
    // ends as exit status 2.
    if (depth != 0) Usage("unbalanced brackets in \"" + std::string(text) + "\"");
    // The last part is always pushed, so "a," gives "a" and "", and an empty text gives one empty
    // part. Callers that want "[]" to mean no elements must test for empty input first.
    parts.push_back(std::move(current));
    return parts;
}

// Drops each backslash and keeps the character after it: "a\,b" becomes "a,b" and "\\\\" becomes
// "\\". A lone trailing backslash is kept.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// Declared ahead because ParseObject and ParseValue call each other for nested objects and arrays.
Value ParseValue(Services& services, CimType type, std::string_view text, bool nested, bool json);

// Booleans accept three spellings of each word plus 1 and 0. Every other scalar type goes to
// Value::FromText, and its errors reach the caller unchanged.
Value ParseScalar(CimType type, std::string_view raw) {
    if (type == CIM_BOOLEAN) {
        if (raw == "true" || raw == "TRUE" || raw == "True" || raw == "1") return Value::Boolean(true);
        if (raw == "false" || raw == "FALSE" || raw == "False" || raw == "0") return Value::Boolean(false);
        // Thrown as Error so that Run can add the parameter name and type to the message.
        throw Error(WBEM_E_TYPE_MISMATCH, "\"" + std::string(raw) + "\" is not a boolean (true or false)");
    }
    return Value::FromText(type, raw);
}

// The class name is the text between '@' and the first '{'. When it is empty, wantedClass is
// looked up instead.
Object ParseObject(Services& services, std::string_view text, const std::string& wantedClass) {
    // @Class{Name=Value;...}
    const auto open = text.find('{');
    // The text must start with '@', contain a '{' and end with '}'. The class name alone is not
    // checked here; GetClass decides about it.
    if (text.empty() || text.front() != '@' || open == std::string_view::npos || text.back() != '}') {
        throw Error(WBEM_E_TYPE_MISMATCH, "\"" + std::string(text) + "\" is not an object (@Class{Name=Value;...})");
    }
    const std::string className(text.substr(1, open - 1));
    auto cls = services.GetClass(className.empty() ? wantedClass : className);
    Object object = cls->SpawnInstance();
    // Takes the text between the braces: for "@C{A=1}", open is 2 and the size is 7, so the body
    // is substr(3, 3), which is "A=1".
    const std::string_view body = text.substr(open + 1, text.size() - open - 2);
    // "@C{}" gives a new instance of C with no property put.
    if (body.empty()) return object;
    // Splitting only at top-level ';' keeps nested objects and arrays that contain ';' in one
    // member.
    for (const std::string& member : SplitTop(body, ';')) {
        // Only the first '=' separates name and value, so a value may itself contain '='.
        const auto equals = member.find('=');
        if (equals == std::string::npos) {
            throw Error(WBEM_E_INVALID_PARAMETER, "\"" + member + "\" is not Name=Value in an object of " + cls->Name());
        }
        const std::string name = member.substr(0, equals);
        const auto index = cls->FindProperty(name);
        if (!index) throw Error(WBEM_E_NOT_FOUND, "the class " + cls->Name() + " has no property " + name);
        const PropertyDef& property = cls->Properties()[*index];
        // nested is true, so member values are unescaped. json is false, so the JSON form is only
        // tried for a whole top-level parameter value.
        object.Put(name, ParseValue(services, property.type, std::string_view(member).substr(equals + 1), true, false));
    }
    return object;
}

Value ParseValue(Services& services, CimType type, std::string_view text, bool nested, bool json) {
    // The JSON form is tried only with --json and a leading '{' or '['. nlohmann's parse without
    // exceptions returns a discarded value for invalid JSON, and the text then falls back to the
    // bracket syntax below.
    if (json && !text.empty() && (text.front() == '{' || text.front() == '[')) {
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (!parsed.is_discarded()) {
            return ValueFromJson(parsed, type, [&](std::string_view name) { return services.GetClass(name); });
        }
    }
    if (IsArrayType(type)) {
        if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
            throw Error(WBEM_E_TYPE_MISMATCH, "\"" + std::string(text) + "\" is not an array ([a,b,...])");
        }
        const std::string_view inner = text.substr(1, text.size() - 2);
        std::vector<std::string> parts;
        // "[]" gives no elements, while "[,]" gives two empty parts.
        if (!inner.empty()) parts = SplitTop(inner, ',');
        const CimType element = ElementType(type);
        // Only string, sint32, uint8 and object elements can be read. Every other element type is
        // rejected with WBEM_E_TYPE_MISMATCH.
        switch (element) {
        case CIM_STRING: {
            std::vector<std::string> values;
            for (const auto& part : parts) values.push_back(Unescape(part));
            return Value::StringArray(std::move(values));
        }
        case CIM_SINT32: {
            std::vector<std::int32_t> values;
            // Each element is unescaped before conversion, so "[\1]" reads as 1.
            for (const auto& part : parts) values.push_back(Value::FromText(CIM_SINT32, Unescape(part)).GetSInt32());
            return Value::SInt32Array(std::move(values));
        }
        case CIM_UINT8: {
            std::vector<std::uint8_t> values;
            for (const auto& part : parts) {
                values.push_back(Value::FromText(CIM_UINT8, Unescape(part)).GetInteger<std::uint8_t>());
            }
            return Value::UInt8Array(std::move(values));
        }
        case CIM_OBJECT: {
            std::vector<Object> values;
            // Each element must be in the full @Class{...} form. An empty class name is passed on
            // to GetClass unchanged.
            for (const auto& part : parts) values.push_back(ParseObject(services, part, ""));
            return Value::ObjectArray(std::move(values));
        }
        default:
            throw Error(WBEM_E_TYPE_MISMATCH, "arrays of " + CimTypeName(element) + " are not supported");
        }
    }
    // A scalar embedded object uses the same @Class{...} syntax as array elements.
    if (type == CIM_OBJECT) return Value::EmbeddedObject(ParseObject(services, text, ""));
    // Outside arrays and objects a value is taken literally (Windows-style paths keep their '\').
    return ParseScalar(type, nested ? Unescape(text) : std::string(text));
}

// ---- writing values ----

std::string Quote(const std::string& text) {
    // Puts a backslash before each '"' and '\', so a"b prints as "a\"b".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Declared ahead because ValueText and ObjectText call each other for embedded objects.
std::string ObjectText(const Object& object);

std::string ValueText(const Value& value) {
    // NULL values print as the bare word NULL, without quotes.
    if (value.IsNull()) return "NULL";
    const CimType type = value.Type();
    if (IsArrayType(type)) {
        std::vector<std::string> items;
        switch (ElementType(type)) {
        case CIM_STRING:
            for (const auto& item : value.GetStringArray()) items.push_back(Quote(item));
            break;
        case CIM_SINT32:
            for (auto item : value.GetSInt32Array()) items.push_back(std::to_string(item));
            break;
        case CIM_UINT8:
            for (auto item : value.GetUInt8Array()) items.push_back(std::to_string(item));
            break;
        case CIM_OBJECT:
            for (const auto& item : value.GetObjectArray()) items.push_back(ObjectText(item));
            break;
        // An element type not listed here adds no items, so such an array prints as "[]".
        default:
            break;
        }
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
        return out + "]";
    }
    switch (type) {
    case CIM_STRING: case CIM_DATETIME: case CIM_REFERENCE:
        return Quote(value.GetString());
    case CIM_BOOLEAN:
        return value.GetBoolean() ? "true" : "false";
    case CIM_OBJECT:
        return ObjectText(value.GetObject());
    // 64-bit integers are printed from the value's text form rather than through a numeric
    // conversion.
    case CIM_SINT64: case CIM_UINT64:
        return value.GetString();
    default:
        // Signed 8-, 16- and 32-bit types go through GetSInt64 so that negative numbers keep their
        // sign. The other integer types go through GetUInt64.
        if (IsIntegerType(type)) {
            return ElementType(type) == CIM_SINT8 || type == CIM_SINT16 || type == CIM_SINT32
                       ? std::to_string(value.GetSInt64())
                       : std::to_string(value.GetUInt64());
        }
        // Any other type, such as a real number, falls back to the value's own description.
        return value.Describe();
    }
}

// Lists the non-NULL properties in the class's property order, separated by ';', e.g.
// @C{A=1;B="x"}.
std::string ObjectText(const Object& object) {
    std::string out = "@" + object.ClassName() + "{";
    bool first = true;
    const auto& properties = object.Class().Properties();
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (object.ValueAt(i).IsNull()) continue;
        out += (first ? "" : ";") + properties[i].name + "=" + ValueText(object.ValueAt(i));
        first = false;
    }
    return out + "}";
}

void PrintObject(const Object& object) {
    std::string title = object.ClassName();
    // The title is the instance's relative path when the class has one. If building that path
    // throws an Error, the class name is kept instead.
    if (object.Class().HasPath()) {
        try {
            title = object.RelativePath().GetText();
        } catch (const Error&) {
        }
    }
    std::cout << title << "\n";
    const auto& properties = object.Class().Properties();
    // Unlike ObjectText, this prints every property, with NULL ones shown as NULL.
    for (std::size_t i = 0; i < properties.size(); ++i) {
        std::cout << "  " << properties[i].name << " = " << ValueText(object.ValueAt(i)) << "\n";
    }
}

std::string TypeText(const PropertyDef& property) {
    std::string text = CimTypeName(property.type);
    // Typed objects and references show their class, e.g. object<C>.
    if (!property.objectClass.empty()) text += "<" + property.objectClass + ">";
    return text;
}

void PrintClass(const ClassDef& cls) {
    std::cout << "class " << cls.Name();
    if (cls.Superclass()) std::cout << " : " << cls.Superclass()->Name();
    if (cls.IsSingleton()) std::cout << " (singleton)";
    std::cout << "\n";
    for (const auto& property : cls.Properties()) {
        std::cout << "  " << TypeText(property) << " " << property.name << (property.key ? " [key]" : "") << "\n";
    }
    // Walks from the class up through each superclass, printing the methods each one defines
    // itself, most derived first.
    for (const ClassDef* c = &cls; c; c = c->Superclass().get()) {
        for (const auto& method : c->OwnMethods()) {
            std::cout << "  " << (method.IsStatic() ? "static " : "") << "method " << method.Name() << "(";
            bool first = true;
            for (const auto& p : method.InParameters()) {
                std::cout << (first ? "" : ", ") << "in " << TypeText(p) << " " << p.name;
                first = false;
            }
            for (const auto& p : method.OutParameters()) {
                // The return value is not listed among the out parameters. It is shown after the
                // closing ')' instead.
                if (p.name == kReturnValue) continue;
                std::cout << (first ? "" : ", ") << "out " << TypeText(p) << " " << p.name;
                first = false;
            }
            std::cout << ")";
            if (const PropertyDef* rv = method.ReturnValue()) std::cout << " : " << TypeText(*rv);
            std::cout << "\n";
        }
    }
}

nlohmann::json ClassJson(const ClassDef& cls) {
    nlohmann::json json = ToJson(cls);
    // Adds the derivation and a flat property list to ToJson's form. "key" and "class" appear only
    // when they are set.
    json["derivation"] = cls.Derivation();
    nlohmann::json all = nlohmann::json::array();
    for (const auto& property : cls.Properties()) {
        nlohmann::json p{{"name", property.name}, {"type", CimTypeName(property.type)}};
        if (property.key) p["key"] = true;
        if (!property.objectClass.empty()) p["class"] = property.objectClass;
        all.push_back(std::move(p));
    }
    json["allProperties"] = std::move(all);
    return json;
}

// ---- failures ----

void PrintFailure(const Error& error) {
    // The first two lines match the 0x%08X format that kUsage promises for every provider failure.
    std::fprintf(stderr, "tessaro-cim: %s\nError: 0x%08X\n", error.what(), static_cast<unsigned>(error.Code()));
    const auto* failure = dynamic_cast<const CallFailure*>(&error);
    // Only a CallFailure that carries an error object has the extra fields. Any other Error stops
    // after the code.
    if (!failure || !failure->ErrorObject()) return;
    const Object& info = *failure->ErrorObject();
    for (const char* name : {"Description", "Summary", "Details", "ProbableReason"}) {
        // Each of the four fields is printed only if the error's class defines it and its value is
        // not NULL. Strings print raw, without Quote.
        if (!info.Class().FindProperty(name)) continue;
        const Value value = info.Get(name);
        if (value.IsNull()) continue;
        const std::string text = value.Type() == CIM_STRING ? value.GetString() : ValueText(value);
        std::fprintf(stderr, "%s: %s\n", name, text.c_str());
    }
}

struct Options {
    std::optional<std::string> root;
    std::optional<std::string> computer;
    std::string nameSpace = "root\\Tessaro";
    bool json = false;
    // The command and its arguments, in order.
    std::vector<std::string> words;
};

// Once the first word is seen, every later argument is a word. So options must come before the
// command, and values such as "-5" or "Name=-x" are never taken as options.
Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the value even when it starts with "--"; only a missing
        // argument is rejected.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (!options.words.empty()) {
            options.words.push_back(arg);
        } else if (arg == "--root") {
            options.root = next();
        } else if (arg == "--computer") {
            options.computer = next();
        } else if (arg == "--namespace") {
            options.nameSpace = next();
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            Usage("unknown option " + arg);
        } else {
            options.words.push_back(arg);
        }
    }
    // After the loop these checks reject using both --root and --computer, an empty --root, and a
    // --computer that ParseComputerName refuses, with its reason in the message.
    if (options.root && options.computer) Usage("--root and --computer exclude each other");
    if (options.root && options.root->empty()) Usage("--root needs a folder");
    if (options.computer) {
        std::string why;
        if (!ParseComputerName(*options.computer, &why)) Usage("--computer: " + why);
    }
    return options;
}

// A parameter whose value is exactly this is read from standard input.
constexpr std::string_view kFromStdin = "-";

// The value of the one Name=- among the call's parameters, read before connecting so that a
// prompt comes at once; empty when there is none.
std::optional<std::string> StdinParameterValue(const std::vector<std::string>& words) {
    std::optional<std::string> name;
    // Starts at 3 to skip the words "call", PATH and METHOD.
    for (std::size_t i = 3; i < words.size(); ++i) {
        const auto equals = words[i].find('=');
        // Only a value of exactly "-" after the first '=' counts, so "A=--" and "A=x-" are kept as
        // they are.
        if (equals == std::string::npos || std::string_view(words[i]).substr(equals + 1) != kFromStdin) continue;
        if (name) {
            Usage("only one parameter can be read from standard input (" + *name + " and " +
                  words[i].substr(0, equals) + " are -)");
        }
        name = words[i].substr(0, equals);
    }
    if (!name) return std::nullopt;
    auto value = provider::cim::ReadStdinValue(*name);
    // ReadStdinValue returning nothing means an empty standard input, which is a usage error (exit
    // 2).
    if (!value) Usage("standard input is empty: no value for " + *name);
    return value;
}

int Run(const Options& options) {
    const auto& words = options.words;
    if (words.empty()) Usage("no command given");
    const std::string& command = words[0];
    // get, enum and class take exactly one argument besides the command.
    const auto need = [&](std::size_t count) {
        if (words.size() != count) Usage(command + ": wrong number of arguments");
    };
    if (command == "get" || command == "enum" || command == "class") need(2);
    else if (command == "call") {
        if (words.size() < 3) Usage("call: needs PATH and METHOD");
    } else Usage("unknown command " + command);

    // Read after the command words are checked but before connecting, so that a prompt comes at
    // once and a usage error never opens a connection.
    const std::optional<std::string> stdinValue = command == "call" ? StdinParameterValue(words) : std::nullopt;

    // Overwrites any TESSARO_ROOT the process already has, so the local provider reached through
    // "." uses DIR.
    if (options.root) ::setenv("TESSARO_ROOT", options.root->c_str(), 1);
    const std::string server = options.computer ? *options.computer : ".";
    // Builds e.g. \\.\root\Tessaro locally, or \\host\root\Tessaro with --computer host.
    auto services = CurrentLocator().ConnectServer("\\\\" + server + "\\" + options.nameSpace, {});

    if (command == "get") {
        const Object object = services->GetInstance(words[1]);
        if (options.json) std::cout << ToJson(object).dump(2) << "\n";
        else PrintObject(object);
    } else if (command == "enum") {
        const auto objects = services->EnumerateInstances(words[1]);
        if (options.json) {
            nlohmann::json all = nlohmann::json::array();
            for (const auto& object : objects) all.push_back(ToJson(object));
            std::cout << all.dump(2) << "\n";
        } else {
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (i) std::cout << "\n";
                PrintObject(objects[i]);
            }
        }
    } else if (command == "class") {
        const auto cls = services->GetClass(words[1]);
        if (options.json) std::cout << ClassJson(*cls).dump(2) << "\n";
        else PrintClass(*cls);
    } else {
        // The path is parsed only to find its class and method signature. ExecMethod below still
        // gets the original text.
        const ObjectPath path = ObjectPath::Parse(words[1]);
        if (path.ClassName().empty()) Usage("call: \"" + words[1] + "\" names no class");
        const auto cls = services->GetClass(path.ClassName());
        const MethodDef& method = cls->GetMethod(words[2]);
        // Starts from a new in-parameter object, so parameters that are not named stay NULL.
        Object in = method.SpawnInParameters();
        for (std::size_t i = 3; i < words.size(); ++i) {
            const auto equals = words[i].find('=');
            // Also rejects "=x", which would name no parameter.
            if (equals == std::string::npos || equals == 0) Usage("\"" + words[i] + "\" is not Name=Value");
            const std::string name = words[i].substr(0, equals);
            const auto index = method.InSignature()->FindProperty(name);
            if (!index) {
                throw Error(WBEM_E_INVALID_PARAMETER, "the method " + method.Name() + " has no in-parameter " + name);
            }
            const CimType type = method.InSignature()->Properties()[*index].type;
            std::string_view text = std::string_view(words[i]).substr(equals + 1);
            // stdinValue is set here, because StdinParameterValue matched this same word by the
            // same test.
            if (text == kFromStdin) text = *stdinValue;
            try {
                in.Put(name, ParseValue(*services, type, text, false, options.json));
            } catch (const Error& error) {
                // Keeps the error code and prefixes the parameter's name and type. A UsageError
                // from SplitTop is not an Error and passes through unchanged.
                throw Error(error.Code(), "parameter " + name + " (" + CimTypeName(type) + "): " + error.what());
            }
        }
        const Object out = services->ExecMethod(words[1], method.Name(), in, {});
        if (options.json) std::cout << ToJson(out).dump(2) << "\n";
        else PrintObject(out);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Scans every argument before parsing, so --help wins even after the command or next to
    // invalid options.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }
    try {
        return Run(ParseOptions(argc, argv));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tessaro-cim: %s\nRun tessaro-cim --help for the usage.\n", error.message.c_str());
        return kExitUsage;
    } catch (const Error& error) {
        PrintFailure(error);
        return kExitFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessaro-cim: %s\nError: 0x%08X\n", error.what(), static_cast<unsigned>(E_FAIL));
        return kExitFailure;
    }
}
