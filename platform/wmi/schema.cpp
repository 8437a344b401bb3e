/*
 * Loads the class definitions of one namespace from JSON and answers lookups on them. Load reads
 * the file with a size cap. Parse runs a strict JSON parse that refuses repeated member names.
 * FromJson hands the document to Reader, which checks every member and builds each class through
 * ClassDef::Create in document order. The result is one SchemaData held by shared pointer: the
 * classes in order, plus a map keyed by lower-cased name that makes every lookup case-insensitive.
 * Resolver captures that shared data, so it keeps working after the Schema is gone.
 */
#include "platform/wmi/schema.h"

#include "platform/base/ascii.h"

#include "platform/base/win32_error.h"
#include "platform/wmi/error.h"
#include "platform/wmi/json_codec.h"
#include "platform/wmi/object_path.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <unordered_map>

namespace platform::wmi {

using nlohmann::json;

// classes and byName hold the same ClassDef pointers. While loading, byName also serves the
// duplicate check and the superclass lookup.
struct detail::SchemaData {
    std::string nameSpace;
    std::vector<std::shared_ptr<const ClassDef>> classes;
    // A class "Tessaro_Job" is stored under "tessaro_job", so Find("TESSARO_JOB") returns it.
    std::unordered_map<std::string, std::shared_ptr<const ClassDef>> byName;  // lower-case names
};

namespace {

// 16 * 1024 * 1024 = 16777216 bytes; Load stops reading as soon as the text passes this.
constexpr std::size_t kMaxSchemaFileSize = 16 * 1024 * 1024;


// Reads a document strictly; every fault names where it is ("class 'X': property 'Y': ...").
class Reader {
public:
    explicit Reader(std::string_view origin) : origin_(origin) {}

    // Classes are built in one pass, so a superclass must already be in byName. Object-class
    // references may name later classes, so they are checked in a second pass once every class is
    // present.
    std::shared_ptr<detail::SchemaData> Run(const json& document) {
        auto data = std::make_shared<detail::SchemaData>();
        const std::string top = "document";
        RequireObject(document, top, {"namespace", "classes"});
        const std::string& nameSpace = RequiredString(document, "namespace", top);
        try {
            // The ObjectPath is built only to validate the namespace; its Error is reported as
            // WBEM_E_INVALID_NAMESPACE instead.
            ObjectPath().SetNamespace(nameSpace);
        } catch (const Error&) {
            Fail(WBEM_E_INVALID_NAMESPACE, "invalid namespace '" + nameSpace + "'");
        }
        data->nameSpace = nameSpace;
        const json& classes = Required(document, "classes", top);
        if (!classes.is_array()) Fail(top + ": 'classes' is not an array");

        for (std::size_t i = 0; i < classes.size(); ++i) {
            const json& entry = classes[i];
            const std::string where = "classes[" + std::to_string(i) + "]";
            RequireObject(entry, where, {"name", "superclass", "singleton", "properties", "methods"});
            const std::string& name = RequiredString(entry, "name", where);
            const std::string context = "class '" + name + "'";
            // Case-insensitive: defining "Job" after "job" fails here.
            if (data->byName.count(platform::AsciiLower(name))) Fail(context + ": defined twice");

            std::shared_ptr<const ClassDef> superclass;
            // A superclass member that is present but not a string fails inside RequiredString
            // with "is not a string".
            if (entry.contains("superclass")) {
                const std::string& superName = RequiredString(entry, "superclass", context);
                const auto found = data->byName.find(platform::AsciiLower(superName));
                if (found == data->byName.end()) {
                    Fail(context + ": superclass '" + superName + "' is not defined before it");
                }
                superclass = found->second;
            }

            ClassSpec classSpec;
            classSpec.name = name;
            // A missing "singleton" means false.
            classSpec.singleton = OptionalBool(entry, "singleton", context);
            // Only properties may carry "key"; in- and out-parameters pass false, so RequireObject
            // refuses a "key" member there.
            classSpec.properties = Members(entry, "properties", context, "property", true);
            if (entry.contains("methods")) {
                const json& methods = entry["methods"];
                if (!methods.is_array()) Fail(context + ": 'methods' is not an array");
                for (const json& method : methods) {
                    const std::string methodWhere = context + ": method";
                    // Until its name is read, a method's faults are located only as "class 'X':
                    // method".
                    RequireObject(method, methodWhere, {"name", "static", "in", "out"});
                    MethodSpec methodSpec;
                    methodSpec.name = RequiredString(method, "name", methodWhere);
                    const std::string methodContext = context + ": method '" + methodSpec.name + "'";
                    methodSpec.isStatic = OptionalBool(method, "static", methodContext);
                    methodSpec.in = Members(method, "in", methodContext, "in-parameter", false);
                    methodSpec.out = Members(method, "out", methodContext, "out-parameter", false);
                    classSpec.methods.push_back(std::move(methodSpec));
                }
            }

            std::shared_ptr<const ClassDef> cls;
            try {
                // Create's refusal keeps its own code and message and gains the origin prefix.
                // Fail never returns, so cls is set whenever the loop goes on.
                cls = ClassDef::Create(std::move(classSpec), superclass);
            } catch (const Error& error) {
                Fail(error.Code(), error.what());
            }
            data->classes.push_back(cls);
            // The class enters byName only after Create, so a class naming itself as superclass
            // fails with "is not defined before it".
            data->byName.emplace(platform::AsciiLower(name), cls);
        }

        // Any undefined object class fails the whole load here, after all classes were built.
        for (const auto& cls : data->classes) CheckObjectClasses(*data, *cls);
        return data;
    }

private:
    // Definition faults default to WBEM_E_INVALID_CLASS.
    [[noreturn]] void Fail(const std::string& what) const { Fail(WBEM_E_INVALID_CLASS, what); }
    [[noreturn]] void Fail(HRESULT code, const std::string& what) const {
        throw Error(code, origin_ + ": " + what);
    }

    // Refuses members outside the list but requires none of them; Required and RequiredString do
    // that.
    void RequireObject(const json& j, const std::string& where, std::initializer_list<std::string_view> allowed) const {
        if (!j.is_object()) Fail(where + ": expected a JSON object");
        for (const auto& item : j.items()) {
            if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end()) {
                Fail(where + ": unknown member '" + item.key() + "'");
            }
        }
    }

    const json& Required(const json& j, const char* member, const std::string& where) const {
        const auto found = j.find(member);
        if (found == j.end()) Fail(where + ": missing '" + member + "'");
        return *found;
    }

    const std::string& RequiredString(const json& j, const char* member, const std::string& where) const {
        const json& value = Required(j, member, where);
        if (!value.is_string()) Fail(where + ": '" + member + "' is not a string");
        // Returns a reference into the document; callers copy it into strings before the document
        // goes away.
        return value.get_ref<const std::string&>();
    }

    bool OptionalBool(const json& j, const char* member, const std::string& where) const {
        const auto found = j.find(member);
        if (found == j.end()) return false;
        if (!found->is_boolean()) Fail(where + ": '" + member + "' is not true or false");
        return found->get<bool>();
    }

    std::vector<PropertyDef> Members(const json& owner, const char* member, const std::string& context,
                                     const std::string& kind, bool keysAllowed) const {
        std::vector<PropertyDef> result;
        const auto found = owner.find(member);
        if (found == owner.end()) return result;
        if (!found->is_array()) Fail(context + ": '" + member + "' is not an array");
        for (const json& entry : *found) {
            // For example, "class 'Tessaro_Job': property" becomes "class 'Tessaro_Job': property
            // 'Name'" once the name is read.
            const std::string where = context + ": " + kind;
            if (keysAllowed) {
                RequireObject(entry, where, {"name", "type", "key", "class"});
            } else {
                RequireObject(entry, where, {"name", "type", "class"});
            }
            PropertyDef def;
            def.name = RequiredString(entry, "name", where);
            const std::string named = where + " '" + def.name + "'";
            const std::string& typeName = RequiredString(entry, "type", named);
            const auto type = CimTypeFromName(typeName);
            if (!type) Fail(named + ": unknown type '" + typeName + "'");
            def.type = *type;
            // When keys are not allowed, OptionalBool is not called, and key stays false.
            def.key = keysAllowed && OptionalBool(entry, "key", named);
            // Without "class", objectClass stays empty, and CheckObjectClasses skips it.
            if (entry.contains("class")) def.objectClass = RequiredString(entry, "class", named);
            result.push_back(std::move(def));
        }
        return result;
    }

    void CheckObjectClasses(const detail::SchemaData& data, const ClassDef& cls) const {
        const auto check = [&](const PropertyDef& member, const std::string& where) {
            if (!member.objectClass.empty() && !data.byName.count(platform::AsciiLower(member.objectClass))) {
                Fail("class '" + cls.Name() + "': " + where + " '" + member.name + "': object class '" +
                     member.objectClass + "' is not defined");
            }
        };
        // Only the properties past InheritedPropertyCount, the ones this class adds, are checked;
        // inherited ones were checked with their own class.
        for (std::size_t i = cls.InheritedPropertyCount(); i < cls.Properties().size(); ++i) {
            check(cls.Properties()[i], "property");
        }
        // Only the methods this class declares itself are checked, for the same reason.
        for (const MethodDef& method : cls.OwnMethods()) {
            for (const auto& parameter : method.InParameters()) {
                check(parameter, "method '" + method.Name() + "': in-parameter");
            }
            for (const auto& parameter : method.OutParameters()) {
                check(parameter, "method '" + method.Name() + "': out-parameter");
            }
        }
    }

    std::string origin_;
};

// Parses JSON text, refusing a member name that repeats within one JSON object (the parser
// alone would silently keep the last one).
json ParseStrict(std::string_view text, const std::string& origin) {
    // One set of names per open object. A name reused in a nested object is therefore not a
    // duplicate; only a repeat inside the same object is.
    std::vector<std::set<std::string>> open;
    bool duplicate = false;
    std::string duplicateName;
    const json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            open.emplace_back();
            break;
        case json::parse_event_t::object_end:
            if (!open.empty()) open.pop_back();
            break;
        case json::parse_event_t::key:
            // Only the first repeated name is kept. The callback returns true, so parsing goes on,
            // and the error is thrown after it ends.
            if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second && !duplicate) {
                duplicate = true;
                duplicateName = parsed.get<std::string>();
            }
            break;
        default:
            break;
        }
        return true;
    };
    json document;
    try {
        // Syntax errors from the parser become WBEM_E_INVALID_SYNTAX with the origin in front.
        document = json::parse(text.begin(), text.end(), callback);
    } catch (const json::exception& error) {
        throw Error(WBEM_E_INVALID_SYNTAX, origin + ": " + error.what());
    }
    if (duplicate) throw Error(WBEM_E_INVALID_SYNTAX, origin + ": member '" + duplicateName + "' repeats in one object");
    return document;
}

} // namespace

// The empty SchemaData gives an empty Namespace(), no classes and null from every Find.
Schema::Schema() : data_(std::make_shared<detail::SchemaData>()) {}

Schema Schema::Load(const std::filesystem::path& file) {
    const std::string origin = file.string();
    // Binary mode, so the text reaches the parser byte for byte.
    std::FILE* stream = std::fopen(origin.c_str(), "rb");
    if (stream == nullptr) {
        const int error = errno;
        throw Error(HResultFromWin32(Win32ErrorFromErrno(error)), origin + ": cannot open the schema file");
    }
    std::string text;
    char buffer[65536];
    std::size_t count;
    bool tooLarge = false;
    // Reads 64 KiB at a time, so the text can pass the cap by up to one chunk before the loop
    // stops.
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        text.append(buffer, count);
        if (text.size() > kMaxSchemaFileSize) {
            tooLarge = true;
            break;
        }
    }
    // errno is saved before fclose, which may change it.
    const bool readError = std::ferror(stream) != 0;
    const int error = errno;
    std::fclose(stream);
    // A read error is reported before the size check.
    if (readError) throw Error(HResultFromWin32(Win32ErrorFromErrno(error)), origin + ": cannot read the schema file");
    if (tooLarge) throw Error(WBEM_E_INVALID_SYNTAX, origin + ": schema file larger than 16 MiB");
    return Parse(text, origin);
}

Schema Schema::Parse(std::string_view text, std::string_view origin) {
    return FromJson(ParseStrict(text, std::string(origin)), origin);
}

Schema Schema::FromJson(const json& document, std::string_view origin) {
    Schema schema;
    // data_ is replaced only when Run returns; a failed load throws and no Schema is returned.
    schema.data_ = Reader(origin).Run(document);
    return schema;
}

json Schema::ToJson() const {
    json classes = json::array();
    // Classes keep their stored order, so each superclass still comes before its subclasses, as
    // FromJson needs.
    for (const auto& cls : data_->classes) classes.push_back(platform::wmi::ToJson(*cls));
    return json{{"namespace", data_->nameSpace}, {"classes", std::move(classes)}};
}

const std::string& Schema::Namespace() const { return data_->nameSpace; }

const std::vector<std::shared_ptr<const ClassDef>>& Schema::Classes() const { return data_->classes; }

std::shared_ptr<const ClassDef> Schema::Find(std::string_view className) const {
    const auto found = data_->byName.find(platform::AsciiLower(className));
    return found == data_->byName.end() ? nullptr : found->second;
}

std::shared_ptr<const ClassDef> Schema::Get(std::string_view className) const {
    if (auto cls = Find(className)) return cls;
    throw Error(WBEM_E_INVALID_CLASS, "no class '" + std::string(className) + "' in namespace '" +
                                          data_->nameSpace + "'");
}

// A linear scan of every class. InheritsFrom decides membership, and the results keep schema
// order.
std::vector<std::shared_ptr<const ClassDef>> Schema::ClassAndSubclasses(std::string_view className) const {
    std::vector<std::shared_ptr<const ClassDef>> result;
    for (const auto& cls : data_->classes) {
        if (cls->InheritsFrom(className)) result.push_back(cls);
    }
    return result;
}

ClassResolver Schema::Resolver() const {
    // The lambda holds its own shared pointer to the data. It keeps the data alive and sees
    // exactly the classes of this schema.
    return [data = data_](std::string_view className) -> std::shared_ptr<const ClassDef> {
        const auto found = data->byName.find(platform::AsciiLower(className));
        return found == data->byName.end() ? nullptr : found->second;
    };
}

} // namespace platform::wmi
