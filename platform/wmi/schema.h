#pragma once

// The set of class definitions of one namespace, loaded from a JSON document:
//
//   { "namespace": "root\\Tessaro",
//     "classes": [
//       { "name": "Tessaro_Job",
//         "properties": [ { "name": "Name", "type": "string", "key": true },
//                         { "name": "LastRunStatus", "type": "object", "class": "Tessaro_JobRunStatus" } ],
//         "methods": [ { "name": "Rename", "static": true,
//                        "in":  [ { "name": "OldName", "type": "string" } ],
//                        "out": [ { "name": "ReturnValue", "type": "uint32" } ] } ] },
//       { "name": "Tessaro_BackupJob", "superclass": "Tessaro_Job", "singleton": false, ... } ] }
//
// Types are the names of cim_type.h ("string", "uint32", "datetime", "object[]", ...). A
// superclass must appear before its subclasses; "class" may name any class of the document.
// Loading is strict: an unknown member, a missing or mistyped field, or any definition that
// ClassDef::Create refuses fails the whole load with an error naming the class and member.

#include "platform/wmi/class_def.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wmi {

namespace detail {
struct SchemaData;
}

class Schema {
public:
    /// An empty schema with no namespace and no classes.
    Schema();

    /// Loads a schema file. An unreadable file throws Error with the HRESULT of its Win32 error, a
    /// file that is not JSON Error(WBEM_E_INVALID_SYNTAX), a bad definition
    /// Error(WBEM_E_INVALID_CLASS); messages start with the file name.
    static Schema Load(const std::filesystem::path& file);
    /// As Load, from text; `origin` starts the messages.
    static Schema Parse(std::string_view text, std::string_view origin = "schema");
    /// As Load, from a parsed document.
    static Schema FromJson(const nlohmann::json& document, std::string_view origin = "schema");
    /// The document FromJson reads, classes in schema order.
    nlohmann::json ToJson() const;

    /// The namespace path, e.g. "root\Tessaro".
    const std::string& Namespace() const;
    /// Classes in document order (superclasses before their subclasses).
    const std::vector<std::shared_ptr<const ClassDef>>& Classes() const;
    /// The class of that name (case-insensitive), or null.
    std::shared_ptr<const ClassDef> Find(std::string_view className) const;
    /// As Find; a missing class throws Error(WBEM_E_INVALID_CLASS).
    std::shared_ptr<const ClassDef> Get(std::string_view className) const;
    /// The class itself and every class derived from it, in schema order; empty when unknown.
    std::vector<std::shared_ptr<const ClassDef>> ClassAndSubclasses(std::string_view className) const;
    /// Looks classes up in this schema; stays valid after the schema object is gone.
    ClassResolver Resolver() const;

private:
    std::shared_ptr<const detail::SchemaData> data_;
};

} // namespace platform::wmi
