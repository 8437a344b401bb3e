/*
 * Checks that the provider schema file defines the expected classes, keys, inheritance and method
 * signatures, that it survives a JSON round trip, and that the loader refuses malformed documents
 * with a precise HRESULT and message. The real-schema tests go through TessaroSchema(), which
 * loads the file once into a function-local static, so they all share one Schema object. Describe
 * flattens parameter lists into name/type-name pairs, so a whole signature compares in one
 * EXPECT_EQ. Loader failures are caught as Error and checked by code, by a fragment of the message
 * and by the file-name prefix.
 */
#include "platform/base/win32_error.h"
#include "platform/wmi/error.h"
#include "platform/wmi/json_codec.h"
#include "platform/wmi/schema.h"
#include "test_schema.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace {

using namespace platform::wmi;
using wmi_test::TessaroSchema;

using Members = std::vector<std::pair<std::string, std::string>>;  // name, type name

// Keeps declaration order, so the comparison against an expected Members list is order-sensitive.
// An empty parameter list gives an empty vector, which matches the {} entries for methods without
// in- or out-parameters.
Members Describe(const std::vector<PropertyDef>& members) {
    Members result;
    for (const PropertyDef& member : members) result.emplace_back(member.name, CimTypeName(member.type));
    return result;
}

TEST(TessaroSchema, ClassesAndKeys) {
    const Schema& schema = TessaroSchema();
    EXPECT_EQ(schema.Namespace(), "root\\Tessaro");
    // Keys are listed in the order KeyIndexes yields them. Tessaro_RepositoryEntry must therefore
    // report RepositoryName before Path. An empty list means the class declares no key at all.
    const struct {
        const char* name;
        std::vector<std::string> keys;
    } cases[] = {
        {"Tessaro_Repository", {"Name"}},
        {"Tessaro_RepositoryEntry", {"RepositoryName", "Path"}},
        {"Tessaro_User", {"Name"}},
        {"Tessaro_Group", {"Name"}},
        {"Tessaro_Service", {"Name"}},
        {"Tessaro_JobService", {"Name"}},
        {"Tessaro_HalyxService", {"Name"}},
        {"Tessaro_Job", {"Name"}},
        {"Tessaro_BackupJob", {"Name"}},
        {"Tessaro_VerifyJob", {"Name"}},
        {"Tessaro_Certificate", {"Id"}},
        {"Tessaro_PermissionEntry", {}},
        {"Tessaro_WindowsAccount", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Get throws for an unknown class rather than returning null, so a missing class fails the
        // test through the exception instead of dereferencing a null pointer.
        const auto cls = schema.Get(c.name);
        std::vector<std::string> keys;
        // KeyIndexes holds positions into Properties(), and every key must be typed CIM_STRING.
        // The loader tests elsewhere in this file show that a boolean key is refused.
        for (std::size_t index : cls->KeyIndexes()) {
            keys.push_back(cls->Properties()[index].name);
            EXPECT_EQ(cls->Properties()[index].type, CIM_STRING);
        }
        EXPECT_EQ(keys, c.keys);
    }
    // A singleton class has no keys; the loader refuses a keyed singleton in the malformed-schema
    // test below.
    EXPECT_TRUE(schema.Get("Tessaro_VersionInfo")->IsSingleton());
    // Besides the provider's own classes, Classes() may hold system classes named with a leading
    // "__", such as the __ExtendedStatus that Tessaro_ExtendedError inherits from.
    for (const auto& cls : schema.Classes()) {
        EXPECT_TRUE(cls->Name().starts_with("Tessaro_") || cls->Name().starts_with("__")) << cls->Name();
    }
    // The result holds Tessaro_Job together with its subclasses, three classes in all. The second
    // entry's derivation must be just Tessaro_Job, so it derives directly from the base with no
    // other ancestor.
    const auto jobs = schema.ClassAndSubclasses("Tessaro_Job");
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[1]->Derivation(), std::vector<std::string>{"Tessaro_Job"});
    // Find and Get differ only on a miss: Find returns nullptr, while Get throws an Error carrying
    // WBEM_E_INVALID_CLASS.
    EXPECT_EQ(schema.Find("Nope"), nullptr);
    try {
        schema.Get("Nope");
        // ADD_FAILURE is non-fatal, so when Get wrongly returns, the test records the failure and
        // still runs the checks that follow.
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error.Code(), WBEM_E_INVALID_CLASS);
    }

    const auto extended = schema.Get("Tessaro_ExtendedError");
    EXPECT_TRUE(extended->InheritsFrom("__ExtendedStatus"));
    for (const auto& [name, type] : Members{{"Description", "string"}, {"Summary", "string"},
                                            {"Details", "string"}, {"ProbableReason", "uint32"}}) {
        // FindProperty yields an optional position in Properties(), the same list used to read the
        // type. An empty optional means the class has no such property.
        const auto index = extended->FindProperty(name);
        // ASSERT stops the test before *index is dereferenced on an empty optional.
        ASSERT_TRUE(index.has_value()) << name;
        EXPECT_EQ(CimTypeName(extended->Properties()[*index].type), type) << name;
    }
    const auto version = schema.Get("Tessaro_VersionInfo");
    for (const char* name : {"Version", "SubversionVersion", "ApacheVersion"}) {
        EXPECT_TRUE(version->FindProperty(name).has_value()) << name;
    }
}

// Each case pins the static flag and the exact ordered in- and out-parameter lists. ReturnValue
// appears as an ordinary out-parameter with its own type, as with GetHook's boolean next to Hook.
// Arrays are spelled with "[]", embedded objects as "object", and a method without parameters
// expects empty lists on both sides.
TEST(TessaroSchema, MethodSignatures) {
    const struct {
        const char* cls;
        const char* method;
        bool isStatic;
        Members in;
        Members out;
    } cases[] = {
        {"Tessaro_Repository", "Create", true, {{"Name", "string"}}, {}},
        {"Tessaro_Repository", "Rename", true, {{"OldName", "string"}, {"NewName", "string"}}, {}},
        {"Tessaro_Repository", "CreateFolders", false, {{"Folders", "string[]"}, {"Message", "string"}}, {}},
        {"Tessaro_Repository", "GetChildren", false, {{"Path", "string"}}, {{"Children", "object[]"}}},
        {"Tessaro_Repository", "GetHook", false, {{"Kind", "uint32"}}, {{"Hook", "string"}, {"ReturnValue", "boolean"}}},
        {"Tessaro_Repository", "GetImportSourceType", true, {{"Path", "string"}}, {{"ReturnValue", "uint32"}}},
        {"Tessaro_Repository", "GetSize", false, {},
         {{"Size", "uint64"}, {"SizeOnDisk", "uint64"}, {"TotalFiles", "uint64"}, {"TotalFolders", "uint64"}}},
        {"Tessaro_Repository", "SetSecurity", false,
         {{"Path", "string"}, {"Permissions", "object[]"}, {"AuthorizationSet", "uint32"}}, {}},
        {"Tessaro_Repository", "TestHalyxConnection", true,
         {{"ServerName", "string"}, {"RepositoryName", "string"}, {"AuthOptions", "object"}},
         {{"TotalRevisions", "uint32"}}},
        {"Tessaro_User", "Create", true, {{"Name", "string"}, {"Password", "string"}}, {}},
        {"Tessaro_User", "SetPassword", false, {{"Password", "string"}}, {}},
        {"Tessaro_Group", "GetMembers", false, {}, {{"Members", "object[]"}}},
        {"Tessaro_Group", "SetMembers", false, {{"Members", "string[]"}}, {}},
        {"Tessaro_Activity", "GetStatus", true, {{"Id", "string"}}, {{"ReturnValue", "object"}}},
        {"Tessaro_Service", "SetRepositoriesRoot", false,
         {{"RepositoriesRoot", "string"}, {"AdjustPermissions", "boolean"}, {"ForceCreate", "boolean"}},
         {{"ReturnValue", "uint32"}}},
        {"Tessaro_Service", "CreateSelfSignedCertificate2", false,
         {{"CommonName", "string"}, {"AdditionalNames", "string[]"}, {"Organization", "string"},
          {"OrganizationUnit", "string"}, {"CountryCode", "string"}, {"State", "string"}, {"City", "string"},
          {"Days", "uint32"}},
         {{"ReturnValue", "string"}}},
        {"Tessaro_HalyxService", "Set", false,
         {{"StartMode", "uint32"}, {"EnableSchannel", "boolean"}, {"CertificateId", "uint8[]"},
          {"WinNTReplicators", "object[]"}, {"SchannelReplicators", "string[]"}, {"ReplicationPort", "uint32"}},
         {}},
        {"Tessaro_Certificate", "CreateSelfSignedCertificate", true,
         {{"CommonName", "string"}, {"Organization", "string"}, {"OrgUnit", "string"}, {"CountryCode", "string"},
          {"State", "string"}, {"City", "string"}, {"FriendlyName", "string"}, {"StartTime", "datetime"},
          {"EndTime", "datetime"}, {"EnhKeyUsageOIDs", "string[]"}},
         {{"ReturnValue", "object"}}},
        {"Tessaro_Job", "Rename", true, {{"OldName", "string"}, {"NewName", "string"}}, {}},
        {"Tessaro_BackupJob", "Stop", false, {}, {}},
        {"Tessaro_VerifyJob", "CreateVerifyJob", true,
         {{"JobName", "string"}, {"JobDescription", "string"}, {"VerifyAllRepositories", "boolean"},
          {"RepositoryNames", "string[]"}, {"Schedule", "object"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + "." + c.method);
        // The class is fetched with Get, so a class name missing from the schema throws out of the
        // loop and fails the test.
        const MethodDef& method = TessaroSchema().Get(c.cls)->GetMethod(c.method);
        EXPECT_EQ(method.IsStatic(), c.isStatic);
        EXPECT_EQ(Describe(method.InParameters()), c.in);
        EXPECT_EQ(Describe(method.OutParameters()), c.out);
    }
}

// Serialising, parsing back and serialising again must give identical JSON. Nothing is lost or
// reordered by the round trip, and the class count confirms that no class was dropped or
// duplicated.
TEST(TessaroSchema, SurvivesItsJsonForm) {
    const Schema again = Schema::FromJson(TessaroSchema().ToJson());
    EXPECT_EQ(again.ToJson(), TessaroSchema().ToJson());
    EXPECT_EQ(again.Classes().size(), TessaroSchema().Classes().size());
}

// Each document is parsed under the file name "test.json". The error's code must match the case,
// its text must contain the expected fragment, and it must begin with "test.json: " for every kind
// of fault. Syntax faults give WBEM_E_INVALID_SYNTAX, a bad namespace gives
// WBEM_E_INVALID_NAMESPACE, and structural faults give WBEM_E_INVALID_CLASS.
TEST(SchemaLoader, MalformedSchemasAreRefusedNamingTheFault) {
    // Wraps class fragments in a valid top-level document under namespace root\Test, so only the
    // class entries can be at fault.
    const auto doc = [](const std::string& classes) {
        return R"({"namespace": "root\\Test", "classes": [)" + classes + "]}";
    };
    // Several rules show through these cases. Names of classes, properties and methods clash
    // regardless of case: "A" and "a" count as a duplicate. A superclass must appear earlier in
    // the file, and a class may not redeclare an inherited property. "__" names are reserved.
    // "class" is allowed only on object types and must name a defined class. ReturnValue may only
    // be an out-parameter, and uint32[] is not an accepted type.
    const struct {
        const char* what;
        std::string text;
        HRESULT code;
        const char* message;
    } cases[] = {
        {"not JSON", "{\"namespace\": ", WBEM_E_INVALID_SYNTAX, "test.json: "},
        {"repeated member", R"({"namespace": "root", "namespace": "root", "classes": []})", WBEM_E_INVALID_SYNTAX,
         "member 'namespace' repeats"},
        {"no namespace", R"({"classes": []})", WBEM_E_INVALID_CLASS, "missing 'namespace'"},
        {"bad namespace", R"({"namespace": "root:x", "classes": []})", WBEM_E_INVALID_NAMESPACE, "root:x"},
        {"unknown top member", R"({"namespace": "root", "classes": [], "extra": 1})", WBEM_E_INVALID_CLASS,
         "unknown member 'extra'"},
        {"class without name", doc(R"({"properties": []})"), WBEM_E_INVALID_CLASS, "classes[0]: missing 'name'"},
        {"bad class name", doc(R"({"name": "A-B"})"), WBEM_E_INVALID_CLASS, "class 'A-B'"},
        {"duplicate class", doc(R"({"name": "A"}, {"name": "a"})"), WBEM_E_INVALID_CLASS, "class 'a': defined twice"},
        {"unknown superclass", doc(R"({"name": "A", "superclass": "B"})"), WBEM_E_INVALID_CLASS,
         "class 'A': superclass 'B' is not defined before it"},
        {"unknown type", doc(R"({"name": "A", "properties": [{"name": "P", "type": "strin"}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': property 'P': unknown type 'strin'"},
        {"misspelt member", doc(R"({"name": "A", "properties": [{"name": "P", "type": "string", "kye": true}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': property: unknown member 'kye'"},
        {"key flag not boolean", doc(R"({"name": "A", "properties": [{"name": "P", "type": "string", "key": 1}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': property 'P': 'key' is not true or false"},
        {"duplicate property", doc(R"({"name": "A", "properties": [{"name": "P", "type": "string"},
                                                                   {"name": "p", "type": "uint32"}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': property 'p'"},
        {"property repeats an inherited one",
         doc(R"({"name": "A", "properties": [{"name": "P", "type": "string"}]},
                {"name": "B", "superclass": "A", "properties": [{"name": "P", "type": "string"}]})"),
         WBEM_E_INVALID_CLASS, "class 'B': property 'P'"},
        {"boolean key", doc(R"({"name": "A", "properties": [{"name": "K", "type": "boolean", "key": true}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': property 'K'"},
        {"keyed singleton", doc(R"({"name": "A", "singleton": true,
                                    "properties": [{"name": "K", "type": "string", "key": true}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': a singleton class cannot have keys"},
        {"system property name", doc(R"({"name": "A", "properties": [{"name": "__CLASS", "type": "string"}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': property '__CLASS'"},
        {"object class on a string", doc(R"({"name": "A", "properties": [{"name": "P", "type": "string", "class": "A"}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': property 'P'"},
        {"undefined object class", doc(R"({"name": "A", "properties": [{"name": "P", "type": "object", "class": "Zed"}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': property 'P': object class 'Zed' is not defined"},
        {"undefined parameter class",
         doc(R"({"name": "A", "methods": [{"name": "M", "out": [{"name": "ReturnValue", "type": "object", "class": "Zed"}]}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': method 'M': out-parameter 'ReturnValue': object class 'Zed'"},
        {"ReturnValue as in-parameter",
         doc(R"({"name": "A", "methods": [{"name": "M", "in": [{"name": "ReturnValue", "type": "uint32"}]}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': method 'M': ReturnValue"},
        {"key parameter", doc(R"({"name": "A", "methods": [{"name": "M", "in": [{"name": "P", "type": "string", "key": true}]}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': method 'M': in-parameter: unknown member 'key'"},
        {"duplicate parameter",
         doc(R"({"name": "A", "methods": [{"name": "M", "in": [{"name": "P", "type": "string"}, {"name": "P", "type": "string"}]}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': method 'M': in-parameter 'P': defined twice"},
        {"duplicate method", doc(R"({"name": "A", "methods": [{"name": "M"}, {"name": "m"}]})"), WBEM_E_INVALID_CLASS,
         "class 'A': method 'm'"},
        {"static not boolean", doc(R"({"name": "A", "methods": [{"name": "M", "static": "yes"}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': method 'M': 'static' is not true or false"},
        {"unsupported array", doc(R"({"name": "A", "properties": [{"name": "P", "type": "uint32[]"}]})"),
         WBEM_E_INVALID_CLASS, "class 'A': property 'P': unknown type 'uint32[]'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The parsed schema is discarded; only the exception matters. An exception of a type
            // other than Error escapes and fails the test.
            Schema::Parse(c.text, "test.json");
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            EXPECT_EQ(error.Code(), c.code);
            // The match is by substring, so each case names only the part of the message that
            // identifies its fault. For "not JSON" that part is just the file-name prefix.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_TRUE(std::string(error.what()).starts_with("test.json: ")) << error.what();
        }
    }
}

// Load reports a missing file with ENOENT converted to a Win32 error and then to an HRESULT, and
// its message includes the path that was tried.
TEST(SchemaLoader, MissingFileNamesThePath) {
    try {
        Schema::Load("/nonexistent/schema.json");
        ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
        EXPECT_EQ(error.Code(), HResultFromWin32(platform::Win32ErrorFromErrno(ENOENT)));
        EXPECT_NE(std::string(error.what()).find("/nonexistent/schema.json"), std::string::npos);
    }
}

} // namespace
