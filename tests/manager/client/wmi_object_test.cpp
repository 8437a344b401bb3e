/*
 * Exercises the console's WMI wrappers on objects built from the fake provider's schema and on one
 * class defined in place. It covers the WMIObject typed getters and setters, WMIClass spawning and
 * method signatures, WMIObjectPath rendering and WMIContext. Every failure is a ComException, and
 * each case checks both its HRESULT and its context text. The context names the property, method
 * or value when the wrapper adds one, and is empty for pure conversion failures. CatchCom turns a
 * thrown ComException into a value, so table-driven cases can run in a single loop with
 * SCOPED_TRACE labelling each row.
 */
#include "manager/client/wmi_object.h"

#include "manager/client/exception.h"
#include "manager/client/wmi_class.h"
#include "manager/client/wmi_context.h"
#include "manager/client/wmi_object_path.h"
#include "wmi_fake_provider.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wmi_fake;

namespace {

// Code that the datetime getter reports for a null or non-text value, distinct from the WBEM codes
// the other getters use.
constexpr HRESULT kDispTypeMismatch = HResult(0x80020005);

// Only name and type are set; the other PropertyDef fields keep their defaults.
PropertyDef Property(std::string name, CimType type) {
    PropertyDef property;
    property.name = std::move(name);
    property.type = type;
    return property;
}

// One property of every type the console reads and writes.
std::shared_ptr<const ClassDef> SampleClass() {
    // The immediately invoked lambda runs once, and every test that calls Sample shares the same
    // class definition.
    static const auto definition = [] {
        ClassSpec classSpec;
        classSpec.name = "Sample_Values";
        classSpec.properties = {Property("Text", CIM_STRING),         Property("Flag", CIM_BOOLEAN),
                           Property("Count", CIM_UINT32),        Property("Signed", CIM_SINT32),
                           Property("Big", CIM_UINT64),          Property("Negative", CIM_SINT64),
                           Property("When", CIM_DATETIME),       Property("Inner", CIM_OBJECT),
                           Property("Inners", ArrayOf(CIM_OBJECT)), Property("Texts", ArrayOf(CIM_STRING)),
                           Property("Numbers", ArrayOf(CIM_SINT32)), Property("Bytes", ArrayOf(CIM_UINT8))};
        return ClassDef::Create(std::move(classSpec));
    }();
    return definition;
}

// Each call spawns a new instance whose properties all start null, so tests do not see each
// other's writes.
WMIObject Sample() { return WMIObject(SampleClass()->SpawnInstance()); }

// Only ComException is caught; any other exception escapes and fails the test.
template <class F>
ComException CatchCom(F&& action) {
    try {
        action();
    } catch (const ComException& error) {
        return error;
    }
    // When nothing is thrown, the failure is recorded and an S_OK exception is returned, so the
    // caller's code checks fail as well instead of reading garbage.
    ADD_FAILURE() << "no exception";
    return ComException(S_OK);
}

} // namespace

// Reading a null property fails in different ways by getter. String, object and number getters
// give WBEM_E_NOT_FOUND, and only the bool and unsigned ones add a context. Array getters give a
// type mismatch. The optional getters instead return nullopt.
TEST(WMIObject, NullPropertiesFailByTheirReadRule) {
    const WMIObject object = Sample();
    const struct {
        const char* getter;
        std::function<void()> read;
        HRESULT code;
        const char* context;
    } cases[] = {
        {"GetString", [&] { object.GetString("Text"); }, WBEM_E_NOT_FOUND, ""},
        {"GetBool", [&] { object.GetBool("Flag"); }, WBEM_E_NOT_FOUND, "Cannot get property 'Flag'"},
        {"GetUInt32", [&] { object.GetUInt32("Count"); }, WBEM_E_NOT_FOUND, "Cannot get property 'Count'"},
        {"GetUInt64", [&] { object.GetUInt64("Big"); }, WBEM_E_NOT_FOUND, "Cannot get property 'Big'"},
        {"GetDateTime", [&] { object.GetDateTime("When"); }, kDispTypeMismatch, ""},
        {"GetObject", [&] { object.GetObject("Inner"); }, WBEM_E_NOT_FOUND, ""},
        {"GetObjectArray", [&] { object.GetObjectArray("Inners"); }, WBEM_E_TYPE_MISMATCH, ""},
        {"GetStringArray", [&] { object.GetStringArray("Texts"); }, WBEM_E_TYPE_MISMATCH, ""},
        {"GetInt32Array", [&] { object.GetInt32Array("Numbers"); }, WBEM_E_TYPE_MISMATCH, ""},
        {"GetByteArray", [&] { object.GetByteArray("Bytes"); }, WBEM_E_TYPE_MISMATCH, ""},
    };
    // SCOPED_TRACE tags any failing expectation with the getter name, since all rows share one
    // loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.getter);
        const ComException error = CatchCom(c.read);
        EXPECT_EQ(error.GetHResult(), c.code);
        EXPECT_EQ(error.GetContext(), c.context);
    }
    EXPECT_TRUE(object.IsNull("Text"));
    EXPECT_EQ(object.GetOptionalString("Text"), std::nullopt);
    EXPECT_EQ(object.GetOptionalInt32("Signed"), std::nullopt);
}

TEST(WMIObject, ValuesRoundTripThroughTheTypedAccessors) {
    WMIObject object = Sample();
    WMIObject inner(MakeInstance("Tessaro_User", {{"Name", Value::String("ann")}}));

    object.SetString("Text", "h\xC3\xA9llo");
    object.SetBool("Flag", true);
    // The largest uint32 checks that the setter keeps all 32 bits and does not go through a signed
    // value.
    object.SetUInt32("Count", 0xFFFFFFFFu);
    object.SetObject("Inner", inner);
    object.SetObjectArray("Inners", {inner, inner});
    object.SetStringArray("Texts", {"a", "", "c"});
    object.SetInt32Array("Numbers", {-1, 0, 2147483647});
    object.SetByteArray("Bytes", {0, 255});
    // A uint64 is stored as decimal text, so it is written raw as a string and GetUInt64 parses it
    // back to the largest value.
    object.GetCimObject()->Put("Big", Value::String("18446744073709551615"));
    // Written through the raw object so GetOptionalInt32 reads a true sint32 for comparison with
    // the uint32 case below.
    object.GetCimObject()->Put("Signed", Value::SInt32(-7));

    EXPECT_EQ(object.GetString("Text"), "h\xC3\xA9llo");
    EXPECT_EQ(object.GetOptionalString("Text"), "h\xC3\xA9llo");
    EXPECT_TRUE(object.GetBool("Flag"));
    EXPECT_EQ(object.GetUInt32("Count"), 0xFFFFFFFFu);
    EXPECT_EQ(object.GetCimObject()->Get("Count"), Value::UInt32(0xFFFFFFFFu)) << "the bit pattern lands as uint32";
    EXPECT_EQ(object.GetUInt64("Big"), 18446744073709551615u);
    EXPECT_EQ(object.GetOptionalInt32("Signed"), -7);
    // 0xFFFFFFFF reinterpreted as int32 is -1.
    EXPECT_EQ(object.GetOptionalInt32("Count"), -1) << "uint32 read as int32 keeps the bit pattern";
    EXPECT_EQ(object.GetObject("Inner").GetString("Name"), "ann");
    ASSERT_EQ(object.GetObjectArray("Inners").size(), 2u);
    EXPECT_EQ(object.GetObjectArray("Inners")[1].GetClassName(), "Tessaro_User");
    EXPECT_EQ(object.GetStringArray("Texts"), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(object.GetInt32Array("Numbers"), (std::vector<std::int32_t>{-1, 0, 2147483647}));
    EXPECT_EQ(object.GetByteArray("Bytes"), (std::vector<std::uint8_t>{0, 255}));

    object.SetOptionalString("Text", std::nullopt);
    EXPECT_TRUE(object.IsNull("Text"));
    // An empty WMIObject writes null rather than failing.
    object.SetObject("Inner", WMIObject());
    EXPECT_TRUE(object.IsNull("Inner"));
    object.SetNull("Texts");
    EXPECT_TRUE(object.IsNull("Texts"));
}

TEST(WMIObject, ConversionsAcceptCompatibleValuesAndRefuseTheRest) {
    WMIObject object(MakeInstance("Tessaro_ExtendedError"));  // strings and a uint32 to play with
    // Each call overwrites the property on the shared underlying object and returns a copy that
    // still refers to it. Later reads without `with` therefore see the last value written.
    const auto with = [&](const char* property, const Value& value) {
        object.GetCimObject()->Put(property, value);
        return object;
    };
    // Text is accepted as a bool when it is "TRUE" or "0", and a nonzero uint32 such as 2 reads as
    // true.
    EXPECT_TRUE(with("Summary", Value::String("TRUE")).GetBool("Summary"));
    EXPECT_FALSE(with("Summary", Value::String("0")).GetBool("Summary"));
    EXPECT_TRUE(with("ProbableReason", Value::UInt32(2)).GetBool("ProbableReason"));
    // Numeric text is parsed up to the type's limit: 4294967295 fits uint32, and the uint64
    // maximum fits GetUInt64.
    EXPECT_EQ(with("Summary", Value::String("4294967295")).GetUInt32("Summary"), 4294967295u);
    EXPECT_EQ(with("Summary", Value::String("18446744073709551615")).GetUInt64("Summary"), 18446744073709551615u);
    EXPECT_EQ(with("ProbableReason", Value::UInt32(9)).GetUInt64("ProbableReason"), 9u);

    const struct {
        const char* what;
        std::function<void()> read;
        HRESULT code;
    } refused[] = {
        {"bool from other text", [&] { with("Summary", Value::String("yes")).GetBool("Summary"); }, WBEM_E_TYPE_MISMATCH},
        {"uint32 from text", [&] { with("Summary", Value::String("12x")).GetUInt32("Summary"); }, WBEM_E_TYPE_MISMATCH},
        {"uint32 too big", [&] { with("Summary", Value::String("4294967296")).GetUInt32("Summary"); }, WBEM_E_TYPE_MISMATCH},
        {"uint64 too big", [&] { with("Summary", Value::String("18446744073709551616")).GetUInt64("Summary"); }, WBEM_E_TYPE_MISMATCH},
        {"uint64 negative", [&] { with("Summary", Value::String("-1")).GetUInt64("Summary"); }, WBEM_E_TYPE_MISMATCH},
        {"uint64 with a blank", [&] { with("Summary", Value::String(" 1")).GetUInt64("Summary"); }, WBEM_E_TYPE_MISMATCH},
        {"string from uint32", [&] { with("ProbableReason", Value::UInt32(1)).GetString("ProbableReason"); }, WBEM_E_TYPE_MISMATCH},
        {"optional string from uint32", [&] { object.GetOptionalString("ProbableReason"); }, WBEM_E_TYPE_MISMATCH},
        {"array from a string", [&] { with("Summary", Value::String("a")).GetStringArray("Summary"); }, WBEM_E_TYPE_MISMATCH},
        {"datetime from uint32", [&] { object.GetDateTime("ProbableReason"); }, kDispTypeMismatch},
        {"datetime from other text", [&] { object.GetDateTime("Summary"); }, WBEM_E_INVALID_SYNTAX},
        {"object from a string", [&] { object.GetObject("Summary"); }, WBEM_E_TYPE_MISMATCH},
    };
    // Rows run in order. Those that read without `with` see what earlier rows left: ProbableReason
    // holds uint32 1, and Summary holds "a" when the datetime row runs. The rejected numbers are
    // one past the limit (2^32 and 2^64), a sign, and a leading blank.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const ComException error = CatchCom(c.read);
        EXPECT_EQ(error.GetHResult(), c.code);
        EXPECT_EQ(error.GetContext(), "") << "conversion failures carry no context";
    }
}

// Failures of an existing wrapper call on a property add a context naming it, "Cannot get" for
// reads and "Cannot set" for writes. This covers unknown names, wrong types, read-only system
// properties, text that is not UTF-8, and empty objects or array elements.
TEST(WMIObject, FailedGetsAndPutsNameTheProperty) {
    WMIObject object = Sample();
    const struct {
        const char* what;
        std::function<void()> action;
        HRESULT code;
        const char* context;
    } cases[] = {
        {"unknown read", [&] { object.GetString("Missing"); }, WBEM_E_NOT_FOUND, "Cannot get property 'Missing'"},
        {"unknown IsNull", [&] { object.IsNull("Missing"); }, WBEM_E_NOT_FOUND, "Cannot get property 'Missing'"},
        {"unknown write", [&] { object.SetString("Missing", "x"); }, WBEM_E_NOT_FOUND, "Cannot set property 'Missing'"},
        {"wrong type", [&] { object.SetBool("Text", true); }, WBEM_E_TYPE_MISMATCH, "Cannot set property 'Text'"},
        {"system property", [&] { object.SetString("__CLASS", "x"); }, WBEM_E_READ_ONLY, "Cannot set property '__CLASS'"},
        {"not UTF-8", [&] { object.SetString("Text", "\xFF"); }, WBEM_E_INVALID_PARAMETER, "Cannot set property 'Text'"},
        {"array not UTF-8", [&] { object.SetStringArray("Texts", {"ok", "\xC0\x80"}); }, WBEM_E_INVALID_PARAMETER,
         "Cannot set property 'Texts'"},
        {"empty element", [&] { object.SetObjectArray("Inners", {WMIObject()}); }, E_POINTER, "Cannot set property 'Inners'"},
        {"empty object read", [] { WMIObject().GetString("Text"); }, E_POINTER, "Cannot get property 'Text'"},
        {"empty object write", [] { WMIObject().SetUInt32("Count", 1); }, E_POINTER, "Cannot set property 'Count'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ComException error = CatchCom(c.action);
        EXPECT_EQ(error.GetHResult(), c.code);
        EXPECT_EQ(error.GetContext(), c.context);
    }
    // None of the refused writes to Text, neither the bool nor the bad UTF-8, left a value behind.
    EXPECT_TRUE(object.IsNull("Text")) << "a refused write changes nothing";
}

TEST(WMIObject, ClassesSpawnInstancesAndMethodParameters) {
    const WMIClass repository(TessaroSchema().Get("Tessaro_Repository"));
    EXPECT_EQ(repository.GetClassName(), "Tessaro_Repository");
    // A class object answers property reads too, giving its default, which here is null.
    EXPECT_TRUE(repository.IsNull("Name")) << "a class reads its defaults";

    WMIObject instance = repository.SpawnInstance();
    instance.SetString("Name", "alpha");
    EXPECT_EQ(instance.GetClassName(), "Tessaro_Repository");
    EXPECT_TRUE(repository.SpawnInstance().IsNull("Name")) << "each spawn is a new instance";

    // Method inputs come back as a __PARAMETERS object whose parameters start null.
    WMIObject in = repository.GetMethodParameters("Rename");
    EXPECT_EQ(in.GetClassName(), "__PARAMETERS");
    EXPECT_TRUE(in.IsNull("OldName"));
    const ComException unknown = CatchCom([&] { repository.GetMethodParameters("Explode"); });
    EXPECT_EQ(unknown.GetHResult(), WBEM_E_NOT_FOUND);
    EXPECT_EQ(unknown.GetContext(), "Cannot get signature for WMI method 'Tessaro_Repository.Explode'");

    // An empty WMIClass reports its name as 'Unknown' in the context instead of failing while
    // building the message.
    const ComException empty = CatchCom([] { WMIClass().SpawnInstance(); });
    EXPECT_EQ(empty.GetContext(), "Cannot spawn instance of class 'Unknown'");
    EXPECT_EQ(CatchCom([] { WMIClass().GetMethodParameters("Create"); }).GetContext(),
              "Cannot get signature for WMI method 'Unknown.Create'");
}

TEST(WMIObject, ClassIdentity) {
    const WMIObject error(MakeInstance("Tessaro_ExtendedError"));
    EXPECT_TRUE(error.IsA("Tessaro_ExtendedError"));
    // IsA follows inheritance, so the error class also counts as its base __ExtendedStatus.
    EXPECT_TRUE(error.IsA("__ExtendedStatus"));
    EXPECT_FALSE(error.IsA("Tessaro_Repository"));
    // GetClassName tolerates an empty object and returns "Unknown", but IsA throws E_POINTER.
    EXPECT_EQ(WMIObject().GetClassName(), "Unknown");
    EXPECT_EQ(CatchCom([] { WMIObject().IsA("X"); }).GetHResult(), E_POINTER);

    // Copies share the object they hold.
    WMIObject copy = error;
    copy.SetString("Summary", "shared");
    EXPECT_EQ(error.GetString("Summary"), "shared");
}

TEST(WMIObjectPath, RendersClassAndStringKeysThroughThePathParser) {
    WMIObjectPath path;
    path.SetClass("Tessaro_RepositoryEntry");
    // The quote and backslash in the value come out escaped with a backslash each.
    path.AddStringKey("RepositoryName", "a\"b\\c");
    path.AddStringKey("Path", "/trunk");
    // Keys are rendered sorted by name, so Path comes before RepositoryName although it was added
    // second.
    EXPECT_EQ(path.GetText(), "Tessaro_RepositoryEntry.Path=\"/trunk\",RepositoryName=\"a\\\"b\\\\c\"");
    // A singleton path is the class name followed by =@, with no keys.
    EXPECT_EQ(WMIObjectPath::SingletonPath("Tessaro_VersionInfo"), "Tessaro_VersionInfo=@");

    // Each refusal uses WBEM_E_INVALID_PARAMETER: a key name already present, a value with a line
    // break, and a class name with a space.
    EXPECT_EQ(CatchCom([&] { path.AddStringKey("Path", "again"); }).GetHResult(), WBEM_E_INVALID_PARAMETER);
    EXPECT_EQ(CatchCom([&] { path.AddStringKey("Name", "line\nbreak"); }).GetHResult(), WBEM_E_INVALID_PARAMETER);
    EXPECT_EQ(CatchCom([&] { path.SetClass("Bad Class"); }).GetHResult(), WBEM_E_INVALID_PARAMETER);
    EXPECT_EQ(path.GetText(), "Tessaro_RepositoryEntry.Path=\"/trunk\",RepositoryName=\"a\\\"b\\\\c\"")
        << "refused parts change nothing";

    // A path with no class cannot be rendered; the failure has an empty context.
    const ComException empty = CatchCom([] { WMIObjectPath().GetText(); });
    EXPECT_EQ(empty.GetHResult(), WBEM_E_INVALID_OBJECT_PATH);
    EXPECT_EQ(empty.GetContext(), "");
}

TEST(WMIContext, HoldsNamedStrings) {
    WMIContext context;
    context.SetValue("ActivityId", "{A}");
    // Setting a name again replaces its value instead of adding a second entry.
    context.SetValue("ActivityId", "{B}");
    EXPECT_EQ(context.GetValues(), (CallContext{{"ActivityId", "{B}"}}));

    // A name with a space is refused, and the context names the value.
    const ComException badName = CatchCom([&] { context.SetValue("Activity Id", "x"); });
    EXPECT_EQ(badName.GetHResult(), WBEM_E_INVALID_PARAMETER);
    EXPECT_EQ(badName.GetContext(), "Cannot set value 'Activity Id'");
    // A value that is not UTF-8 is refused with the key named in the context, and neither refusal
    // adds an entry, so the count stays 1.
    EXPECT_EQ(CatchCom([&] { context.SetValue("Name", "\xFF"); }).GetContext(), "Cannot set value 'Name'");
    EXPECT_EQ(context.GetValues().size(), 1u);
}
