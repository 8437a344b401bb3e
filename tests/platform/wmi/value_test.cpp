/*
 * Exercises Value, the typed CIM value, and its JSON codec. It covers round trips of every kind of
 * value through JSON text and refusals when the JSON does not fit the requested type. It also
 * covers the strictness of the typed getters, the validation done by the factories, and the few
 * conversions the getters do allow. Objects are spawned from classes of the shared test schema,
 * and decoding resolves class names through a resolver, normally TessaroSchema().Resolver().
 * CodeOf observes failures as HRESULTs.
 */
#include "platform/wmi/error.h"
#include "platform/wmi/json_codec.h"
#include "platform/wmi/value.h"
#include "test_schema.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using namespace platform::wmi;
using nlohmann::json;
using wmi_test::TessaroSchema;

// Builds a Tessaro_User instance with only Name set; equality between two such objects then
// depends on the name alone.
Object User(const std::string& name) {
    Object user = TessaroSchema().Get("Tessaro_User")->SpawnInstance();
    user.Put("Name", Value::String(name));
    return user;
}

// Takes the account by value and moves it into the embedded-object value, so the caller's object
// is not shared with the entry.
Object PermissionEntry(Object account, std::uint32_t level) {
    Object entry = TessaroSchema().Get("Tessaro_PermissionEntry")->SpawnInstance();
    entry.Put("Account", Value::EmbeddedObject(std::move(account)));
    entry.Put("AccessLevel", Value::UInt32(level));
    return entry;
}

// Returns the code of a thrown Error, or S_OK when the action returns normally. A case that should
// fail but doesn't therefore shows up as S_OK. Exceptions of other types propagate and fail the
// test.
HRESULT CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.Code();
    }
    return S_OK;
}

TEST(ValueJson, EveryKindRoundTripsThroughJsonText) {
    Object everyone = TessaroSchema().Get("Tessaro_Everyone")->SpawnInstance();
    everyone.Put("Name", Value::String("Everyone"));
    // The origin form of an object is left unchecked, but the object must still decode back equal
    // to itself, so the origin is both encoded and part of the comparison.
    Object withOrigin = User("origin");
    withOrigin.SetOrigin("SERVER", "root\\Tessaro");
    // A null form skips the exact-JSON check, while the round trip still runs. The type column is
    // what the decoder is told to expect. 64-bit integers travel as decimal strings and narrower
    // integers as JSON numbers. Empty arrays stay arrays rather than becoming null.
    const struct {
        Value value;
        CimType type;
        json form;  // null: form not checked
    } cases[] = {
        {Value::Null(), CIM_STRING, nullptr},
        {Value::String("Gr\xC3\xBC\xC3\x9F" "e \"q\" \\ / \n"), CIM_STRING, nullptr},
        {Value::String(""), CIM_STRING, ""},
        {Value::Boolean(true), CIM_BOOLEAN, true},
        {Value::Boolean(false), CIM_BOOLEAN, false},
        {Value::SInt8(-128), CIM_SINT8, -128},
        {Value::UInt8(255), CIM_UINT8, 255},
        {Value::SInt16(-32768), CIM_SINT16, -32768},
        {Value::UInt16(65535), CIM_UINT16, 65535},
        {Value::SInt32(std::numeric_limits<std::int32_t>::min()), CIM_SINT32, -2147483648LL},
        {Value::UInt32(0xFFFFFFFFu), CIM_UINT32, 4294967295u},
        {Value::SInt64(std::numeric_limits<std::int64_t>::min()), CIM_SINT64, "-9223372036854775808"},
        {Value::UInt64(std::numeric_limits<std::uint64_t>::max()), CIM_UINT64, "18446744073709551615"},
        {Value::DateTime("20240229235959.123456+060"), CIM_DATETIME, "20240229235959.123456+060"},
        {Value::Reference("\\\\.\\root\\Tessaro:Tessaro_User.Name=\"a\""), CIM_REFERENCE, nullptr},
        {Value::StringArray({"trunk", "", "tags"}), ArrayOf(CIM_STRING), json::array({"trunk", "", "tags"})},
        {Value::StringArray({}), ArrayOf(CIM_STRING), json::array()},
        {Value::SInt32Array({0, 6, -1}), ArrayOf(CIM_SINT32), json::array({0, 6, -1})},
        {Value::UInt8Array({0, 127, 255}), ArrayOf(CIM_UINT8), json::array({0, 127, 255})},
        {Value::EmbeddedObject(User("alice")), CIM_OBJECT,
         json{{"class", "Tessaro_User"}, {"properties", {{"Name", "alice"}}}}},
        {Value::EmbeddedObject(withOrigin), CIM_OBJECT, nullptr},
        {Value::ObjectArray({PermissionEntry(User("bob"), 2), PermissionEntry(everyone, 0)}),
         ArrayOf(CIM_OBJECT), nullptr},
        {Value::ObjectArray({}), ArrayOf(CIM_OBJECT), json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.Describe());
        // A NULL value reports CIM_EMPTY whatever type the case names; every other value must
        // report exactly the case's type.
        EXPECT_EQ(c.value.Type(), c.value.IsNull() ? CIM_EMPTY : c.type);
        const json encoded = ToJson(c.value);
        if (!c.form.is_null()) {
            EXPECT_EQ(encoded, c.form);
        }
        // Encoding goes through text and back, so the decoder sees numbers and strings as a JSON
        // parser produces them rather than as the encoder built them.
        const json reread = json::parse(encoded.dump());
        // The decoder needs the declared type because the JSON alone is ambiguous. A null carries
        // no type, and a decimal string could be a string or a 64-bit integer.
        EXPECT_EQ(ValueFromJson(reread, c.type, TessaroSchema().Resolver()), c.value);
    }
}

TEST(ValueJson, DecodingRefusesValuesThatDoNotFitTheType) {
    // A class whose object property nests itself, to build deep documents.
    const auto node = ClassDef::Create(ClassSpec{"Node", false, {{"Child", CIM_OBJECT, false, "Node"}}, {}});
    // Resolves "Node" to the local class and every other name through the shared schema, so the
    // cases can mix the deep Node document with Tessaro classes.
    const ClassResolver resolve = [node](std::string_view name) {
        return EqualNames(name, "Node") ? node : TessaroSchema().Find(name);
    };
    json deep = {{"class", "Node"}};
    // Each pass wraps the previous document as the Child of a new Node. The outermost object ends
    // up with kMaxObjectDepth + 2 levels of nesting below it, past the depth limit.
    for (int i = 0; i < kMaxObjectDepth + 2; ++i) deep = {{"class", "Node"}, {"properties", {{"Child", deep}}}};

    // Range and shape faults give WBEM_E_TYPE_MISMATCH, including a uint64 sent as a number and a
    // datetime on 30 February. An unknown class gives WBEM_E_INVALID_CLASS, a missing "class" or
    // half an origin gives WBEM_E_INVALID_OBJECT, an unknown property gives WBEM_E_NOT_FOUND, and
    // a system property gives WBEM_E_READ_ONLY.
    const struct {
        const char* what;
        json form;
        CimType type;
        HRESULT code;
    } cases[] = {
        {"number as string", 5, CIM_STRING, WBEM_E_TYPE_MISMATCH},
        {"text as uint32", "5", CIM_UINT32, WBEM_E_TYPE_MISMATCH},
        {"fraction", 1.5, CIM_SINT32, WBEM_E_TYPE_MISMATCH},
        {"uint8 overflow", 256, CIM_UINT8, WBEM_E_TYPE_MISMATCH},
        {"negative uint32", -1, CIM_UINT32, WBEM_E_TYPE_MISMATCH},
        {"uint64 as number", 5, CIM_UINT64, WBEM_E_TYPE_MISMATCH},
        {"uint64 not decimal", "12a", CIM_UINT64, WBEM_E_TYPE_MISMATCH},
        {"uint64 overflow", "18446744073709551616", CIM_UINT64, WBEM_E_TYPE_MISMATCH},
        {"negative uint64", "-1", CIM_UINT64, WBEM_E_TYPE_MISMATCH},
        {"bad datetime", "20240230000000.000000+000", CIM_DATETIME, WBEM_E_TYPE_MISMATCH},
        {"bad reference", "a\\\\b:", CIM_REFERENCE, WBEM_E_TYPE_MISMATCH},
        {"null array element", json::array({"a", nullptr}), ArrayOf(CIM_STRING), WBEM_E_TYPE_MISMATCH},
        {"scalar for array", "a", ArrayOf(CIM_STRING), WBEM_E_TYPE_MISMATCH},
        {"byte overflow", json::array({1, 300}), ArrayOf(CIM_UINT8), WBEM_E_TYPE_MISMATCH},
        {"unknown class", json{{"class", "Nope"}}, CIM_OBJECT, WBEM_E_INVALID_CLASS},
        {"object without class", json{{"properties", json::object()}}, CIM_OBJECT, WBEM_E_INVALID_OBJECT},
        {"unknown property", json{{"class", "Tessaro_User"}, {"properties", {{"Nope", 1}}}}, CIM_OBJECT,
         WBEM_E_NOT_FOUND},
        {"system property", json{{"class", "Tessaro_User"}, {"properties", {{"__CLASS", "X"}}}}, CIM_OBJECT,
         WBEM_E_READ_ONLY},
        {"property of the wrong type",
         json{{"class", "Tessaro_PermissionEntry"},
              {"properties", {{"AccessLevel", "high"}}}},
         CIM_OBJECT, WBEM_E_TYPE_MISMATCH},
        {"half an origin", json{{"class", "Tessaro_User"}, {"server", "s"}}, CIM_OBJECT, WBEM_E_INVALID_OBJECT},
        {"nested too deeply", deep, CIM_OBJECT, WBEM_E_INVALID_OBJECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CodeOf([&] { ValueFromJson(c.form, c.type, resolve); }), c.code);
    }
}

TEST(Value, TypedReadsAreStrict) {
    // A default-constructed Value is NULL, which is distinct from an empty string.
    const Value null;
    const Value text = Value::String("x");
    const Value minusOne = Value::SInt32(-1);
    const Value allBits = Value::UInt32(0xFFFFFFFFu);
    const Value big = Value::UInt64(std::numeric_limits<std::uint64_t>::max());
    // Scalar getters on NULL report WBEM_E_NOT_FOUND, while array getters on NULL report
    // WBEM_E_TYPE_MISMATCH. Narrowing that would lose the value is refused: -1 as uint64, and
    // uint64 max as sint64 or uint32. The factories validate their input, with bad UTF-8 giving
    // WBEM_E_INVALID_PARAMETER and a malformed path giving WBEM_E_INVALID_OBJECT_PATH.
    const struct {
        const char* what;
        std::function<void()> read;
        HRESULT code;
    } cases[] = {
        {"NULL as string", [&] { null.GetString(); }, WBEM_E_NOT_FOUND},
        {"NULL as boolean", [&] { null.GetBoolean(); }, WBEM_E_NOT_FOUND},
        {"NULL as uint32", [&] { null.GetUInt32(); }, WBEM_E_NOT_FOUND},
        {"NULL as uint64", [&] { null.GetUInt64(); }, WBEM_E_NOT_FOUND},
        {"NULL as object", [&] { null.GetObject(); }, WBEM_E_NOT_FOUND},
        {"NULL as string array", [&] { null.GetStringArray(); }, WBEM_E_TYPE_MISMATCH},
        {"NULL as object array", [&] { null.GetObjectArray(); }, WBEM_E_TYPE_MISMATCH},
        {"string as uint32", [&] { text.GetUInt32(); }, WBEM_E_TYPE_MISMATCH},
        {"string as boolean", [&] { text.GetBoolean(); }, WBEM_E_TYPE_MISMATCH},
        {"string as datetime", [&] { text.GetDateTime(); }, WBEM_E_TYPE_MISMATCH},
        {"string as string array", [&] { text.GetStringArray(); }, WBEM_E_TYPE_MISMATCH},
        {"uint32 as string", [&] { allBits.GetString(); }, WBEM_E_TYPE_MISMATCH},
        {"boolean as sint32", [&] { Value::Boolean(true).GetSInt32(); }, WBEM_E_TYPE_MISMATCH},
        {"sint32 array as uint8 array", [&] { Value::SInt32Array({1}).GetUInt8Array(); }, WBEM_E_TYPE_MISMATCH},
        {"negative as uint64", [&] { minusOne.GetUInt64(); }, WBEM_E_TYPE_MISMATCH},
        {"uint64 max as sint64", [&] { big.GetSInt64(); }, WBEM_E_TYPE_MISMATCH},
        {"uint64 max as uint32", [&] { big.GetUInt32(); }, WBEM_E_TYPE_MISMATCH},
        {"uint32 max as uint16", [&] { allBits.GetInteger<std::uint16_t>(); }, WBEM_E_TYPE_MISMATCH},
        {"invalid UTF-8", [&] { Value::String("a\xC3"); }, WBEM_E_INVALID_PARAMETER},
        {"overlong UTF-8", [&] { Value::StringArray({"\xC0\xAF"}); }, WBEM_E_INVALID_PARAMETER},
        {"surrogate in UTF-8", [&] { Value::String("\xED\xA0\x80"); }, WBEM_E_INVALID_PARAMETER},
        {"malformed reference", [&] { Value::Reference("Class.Key="); }, WBEM_E_INVALID_OBJECT_PATH},
        {"text of boolean", [&] { Value::FromText(CIM_BOOLEAN, "true"); }, WBEM_E_TYPE_MISMATCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CodeOf(c.read), c.code);
    }
}

TEST(Value, ConventionsOfTheProviderValues) {
    // 32-bit integers read as each other's bit pattern.
    EXPECT_EQ(Value::SInt32(-1).GetUInt32(), 0xFFFFFFFFu);
    EXPECT_EQ(Value::UInt32(0xFFFFFFFEu).GetSInt32(), -2);
    EXPECT_EQ(Value::UInt32(0xFFFFFFFFu).GetUInt32(), 0xFFFFFFFFu);
    // Narrower integers widen; 64-bit values are decimal text.
    EXPECT_EQ(Value::UInt8(200).GetSInt32(), 200);
    EXPECT_EQ(Value::SInt16(-5).GetSInt64(), -5);
    // GetString on a uint64 yields its decimal text, the same form used on the wire.
    EXPECT_EQ(Value::UInt64(18446744073709551615u).GetString(), "18446744073709551615");
    EXPECT_EQ(Value::UInt64(18446744073709551615u).GetUInt64(), 18446744073709551615u);
    EXPECT_EQ(Value::FromText(CIM_UINT64, "18446744073709551615"), Value::UInt64(18446744073709551615u));
    EXPECT_EQ(Value::FromText(CIM_SINT8, "-128"), Value::SInt8(-128));
    // "-0" is accepted as zero for an unsigned type, whereas the JSON decoder refuses "-1".
    EXPECT_EQ(Value::FromText(CIM_UINT64, "-0"), Value::UInt64(0));
    // Optional reads: NULL is absent.
    EXPECT_EQ(Value().GetOptionalString(), std::nullopt);
    EXPECT_EQ(Value().GetOptionalSInt32(), std::nullopt);
    // Optional getters apply the same conversions as the plain ones, here reading a uint32 holding
    // 2 as sint32; only NULL maps to nullopt.
    EXPECT_EQ(Value::UInt32(2).GetOptionalSInt32(), 2);
    EXPECT_EQ(Value::String("p").GetOptionalString(), "p");
    // Datetimes read as fields, strings as text.
    EXPECT_EQ(Value::DateTime("20240101120000.000000+060").GetDateTime().utcOffset, 60);
    EXPECT_EQ(Value::DateTime("20240101120000.000000+060").GetString(), "20240101120000.000000+060");
    // Equality is by type and content.
    EXPECT_NE(Value::UInt32(1), Value::SInt32(1));
    EXPECT_NE(Value(), Value::String(""));
    EXPECT_EQ(Value::EmbeddedObject(User("a")), Value::EmbeddedObject(User("a")));
    EXPECT_NE(Value::EmbeddedObject(User("a")), Value::EmbeddedObject(User("b")));
}

} // namespace
