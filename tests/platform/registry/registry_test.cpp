/*
 * Exercises platform::registry::Key against hives kept inside the HiveTest temporary root. The
 * tests check the raw byte layout of each typed value, how typed reads check type and length,
 * case-insensitive names that keep their stored case, enumeration order and bounds, deletion
 * rules, not-found results, access rights and input limits. ValueNames and SubKeys collect names
 * with EXPECT_EQ, so a failed listing is reported and the test goes on with an empty list.
 */
#include "platform/registry/registry.h"
#include "platform/registry/locations.h"
#include "tests/platform/registry/registry_fixture.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace platform::registry;
using registry_testing::HiveTest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Names come back in the order Values reports them, which the enumeration test shows is insertion
// order.
std::vector<std::string> ValueNames(const Key& key) {
    std::vector<Value> values;
    EXPECT_EQ(key.Values(values), ERROR_SUCCESS);
    std::vector<std::string> names;
    for (const auto& value : values) names.push_back(value.name);
    return names;
}

std::vector<std::string> SubKeys(const Key& key) {
    std::vector<std::string> names;
    EXPECT_EQ(key.SubKeyNames(names), ERROR_SUCCESS);
    return names;
}

} // namespace

// Each case writes through a typed setter, reads the bytes back untyped with QueryValue to check
// type and layout, then reads them through the matching typed getter.
TEST_F(HiveTest, TypedValuesAreStoredInTheirRawLayoutAndReadBack) {
    const Key key = CreateKey(Hive::CurrentUser, "Software\\Tessaro");
    const std::vector<std::string> list = {"a", "bc"};
    const Bytes blob = {0x00, 0x01, 0xFF};
    // readBack uses ASSERT_EQ inside a void lambda, so a failure returns only from the lambda and
    // the loop moves on to the next case.
    struct Case {
        const char* name;
        std::function<std::uint32_t()> set;
        std::uint32_t type;
        Bytes raw;
        std::function<void()> readBack;
    };
    // Strings are stored as UTF-16LE with a two-byte zero terminator, so the UTF-8 text's two-byte
    // sequence becomes the single unit 0xE9 and an empty string is just {0, 0}. Numbers are
    // little-endian: 0x0102030405060708 is stored as 8 down to 1. A list stores each item with its
    // own terminator plus one more at the end: "a" gives 61 00 00 00, "bc" gives 62 00 63 00 00
    // 00, and the final 00 00 makes 12 bytes. An empty list is only that final pair. Getters start
    // from "x" to show they overwrite the output.
    const Case cases[] = {
        {"Text", [&] { return key.SetString("Text", "A\xC3\xA9"); }, REG_SZ, {0x41, 0, 0xE9, 0, 0, 0},
         [&] { std::string s; ASSERT_EQ(key.GetString("Text", s), ERROR_SUCCESS); EXPECT_EQ(s, "A\xC3\xA9"); }},
        {"Empty", [&] { return key.SetString("Empty", ""); }, REG_SZ, {0, 0},
         [&] { std::string s = "x"; ASSERT_EQ(key.GetString("Empty", s), ERROR_SUCCESS); EXPECT_EQ(s, ""); }},
        {"Count", [&] { return key.SetDword("Count", 0x2A); }, REG_DWORD, {0x2A, 0, 0, 0},
         [&] { std::uint32_t n = 0; ASSERT_EQ(key.GetDword("Count", n), ERROR_SUCCESS); EXPECT_EQ(n, 0x2Au); }},
        {"Stamp", [&] { return key.SetQword("Stamp", 0x0102030405060708ull); }, REG_QWORD, {8, 7, 6, 5, 4, 3, 2, 1},
         [&] { std::uint64_t n = 0; ASSERT_EQ(key.GetQword("Stamp", n), ERROR_SUCCESS); EXPECT_EQ(n, 0x0102030405060708ull); }},
        {"List", [&] { return key.SetMultiString("List", list); }, REG_MULTI_SZ, {0x61, 0, 0, 0, 0x62, 0, 0x63, 0, 0, 0, 0, 0},
         [&] { std::vector<std::string> l; ASSERT_EQ(key.GetMultiString("List", l), ERROR_SUCCESS); EXPECT_EQ(l, list); }},
        {"NoItems", [&] { return key.SetMultiString("NoItems", {}); }, REG_MULTI_SZ, {0, 0},
         [&] { std::vector<std::string> l = {"x"}; ASSERT_EQ(key.GetMultiString("NoItems", l), ERROR_SUCCESS); EXPECT_TRUE(l.empty()); }},
        {"Blob", [&] { return key.SetBinary("Blob", blob); }, REG_BINARY, blob,
         [&] { Bytes b; ASSERT_EQ(key.GetBinary("Blob", b), ERROR_SUCCESS); EXPECT_EQ(b, blob); }},
    };
    // Every case uses its own value name, so QueryValue(c.name) reads exactly what c.set wrote.
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case name to any failure reported inside this iteration.
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.set(), ERROR_SUCCESS);
        Value value;
        ASSERT_EQ(key.QueryValue(c.name, value), ERROR_SUCCESS);
        EXPECT_EQ(value.type, c.type);
        EXPECT_EQ(value.data, c.raw);
        c.readBack();
    }
}

// Each case overwrites the one value "v" with raw bytes through SetValue, then calls a typed
// getter. A DWORD must be exactly 4 bytes and a QWORD 8, strings must have an even length,
// REG_EXPAND_SZ does not count as a string, and GetBinary refuses a REG_DWORD.
TEST_F(HiveTest, TypedReadsRefuseOtherTypesAndBadLengths) {
    const Key key = CreateKey(Hive::LocalMachine, "SOFTWARE\\Tessaro\\Tessaro Server");
    struct Case {
        const char* what;
        std::uint32_t type;
        Bytes raw;
        std::function<std::uint32_t()> read;
        std::uint32_t expected;
    };
    std::string text;
    std::uint32_t dword = 0;
    std::uint64_t qword = 0;
    std::vector<std::string> list;
    // The last case is the only success: a string with no terminator is still accepted.
    const Case cases[] = {
        {"DWORD of 8 bytes", REG_DWORD, Bytes(8), [&] { return key.GetDword("v", dword); }, ERROR_INVALID_DATA},
        {"DWORD of 3 bytes", REG_DWORD, Bytes(3), [&] { return key.GetDword("v", dword); }, ERROR_INVALID_DATA},
        {"string read as DWORD", REG_SZ, {0x31, 0, 0, 0}, [&] { return key.GetDword("v", dword); }, ERROR_INVALID_DATA},
        {"QWORD of 4 bytes", REG_QWORD, Bytes(4), [&] { return key.GetQword("v", qword); }, ERROR_INVALID_DATA},
        {"string of odd length", REG_SZ, {0x41, 0, 0}, [&] { return key.GetString("v", text); }, ERROR_INVALID_DATA},
        {"expandable string read as string", REG_EXPAND_SZ, {0x41, 0, 0, 0}, [&] { return key.GetString("v", text); }, ERROR_INVALID_DATA},
        {"binary read as list", REG_BINARY, {0x41, 0, 0, 0}, [&] { return key.GetMultiString("v", list); }, ERROR_INVALID_DATA},
        {"list of odd length", REG_MULTI_SZ, {0x41}, [&] { return key.GetMultiString("v", list); }, ERROR_INVALID_DATA},
        {"DWORD read as binary", REG_DWORD, Bytes(4), [&] { Bytes b; return key.GetBinary("v", b); }, ERROR_INVALID_DATA},
        {"string without terminator", REG_SZ, {0x68, 0, 0x69, 0}, [&] { return key.GetString("v", text); }, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(key.SetValue("v", c.type, c.raw), ERROR_SUCCESS);
        EXPECT_EQ(c.read(), c.expected);
    }
    // text holds the result of the final successful case because that case runs last.
    EXPECT_EQ(text, "hi");
    // A missing value gives ERROR_FILE_NOT_FOUND, not the ERROR_INVALID_DATA of a wrong type.
    EXPECT_EQ(key.GetString("Missing", text), ERROR_FILE_NOT_FOUND);
}

TEST_F(HiveTest, NamesCompareWithoutCaseAndKeepTheirStoredCase) {
    CreateKey(Hive::LocalMachine, "Software\\Tessaro Server");
    Key key;
    bool created = true;
    // The differently cased path opens the existing key, so created comes back false and path()
    // keeps the spelling from the first Create.
    ASSERT_EQ(Key::Create(Hive::LocalMachine, "SOFTWARE\\tessaro server", Access::ReadWrite, key, &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    EXPECT_EQ(key.path(), "Software\\Tessaro Server");
    EXPECT_EQ(key.FullName(), "HKEY_LOCAL_MACHINE\\Software\\Tessaro Server");

    // The second SetString matches the first name without regard to case, so it replaces the data
    // ("two") but keeps the first stored name "ServerName".
    ASSERT_EQ(key.SetString("ServerName", "one"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("SERVERNAME", "two"), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), std::vector<std::string>{"ServerName"});
    std::string text;
    ASSERT_EQ(key.GetString("servername", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "two");

    // Letters beyond ASCII fold too: Latin-1, Greek, Cyrillic.
    CreateKey(Hive::LocalMachine, "\xC3\x84rger\\\xCE\xA9mega\\\xD0\x96uk");
    Key folded;
    // Open folds case letter by letter across multi-byte UTF-8, and path() still reports the
    // spelling stored at creation.
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "\xC3\xA4RGER\\\xCF\x89MEGA\\\xD0\xB6UK", Access::Read, folded), ERROR_SUCCESS);
    EXPECT_EQ(folded.path(), "\xC3\x84rger\\\xCE\xA9mega\\\xD0\x96uk");
}

// Subkeys list in case-insensitive alphabetical order, while values keep their insertion order.
TEST_F(HiveTest, EnumerationIsOrderedAndEndsWithNoMoreItems) {
    const Key key = CreateKey(Hive::CurrentUser, "Software\\Tessaro\\Tessaro Server");
    for (const char* name : {"gamma", "Alpha", "Delta", "beta"}) CreateKey(Hive::CurrentUser, key.path() + "\\" + name);
    for (const char* name : {"z", "a", "Mid"}) ASSERT_EQ(key.SetDword(name, 1), ERROR_SUCCESS);
    // "A" matches the existing "a", so the value keeps its second place and its stored name, but
    // its type changes to REG_BINARY and its data to 10 bytes.
    ASSERT_EQ(key.SetBinary("A", Bytes(10)), ERROR_SUCCESS);  // replacing keeps the place

    EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"z", "a", "Mid"}));

    std::string name;
    // Indexes start at 0, so index 2 is the third sorted subkey, and index 4, equal to the count,
    // ends enumeration.
    ASSERT_EQ(key.EnumSubKey(2, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Delta");
    EXPECT_EQ(key.EnumSubKey(4, name), ERROR_NO_MORE_ITEMS);
    Value value;
    ASSERT_EQ(key.EnumValue(1, value), ERROR_SUCCESS);
    EXPECT_EQ(value.name, "a");
    EXPECT_EQ(value.type, REG_BINARY);
    EXPECT_EQ(key.EnumValue(3, value), ERROR_NO_MORE_ITEMS);

    KeyInfo info;
    ASSERT_EQ(key.QueryInfo(info), ERROR_SUCCESS);
    // Derived values: the longest subkey names ("Alpha", "Delta", "gamma") have 5 characters, the
    // longest value name ("Mid") has 3, and the largest data is the 10-byte binary.
    EXPECT_EQ(info.subKeys, 4u);
    EXPECT_EQ(info.maxSubKeyLength, 5u);
    EXPECT_EQ(info.values, 3u);
    EXPECT_EQ(info.maxValueNameLength, 3u);
    EXPECT_EQ(info.maxValueLength, 10u);
}

TEST_F(HiveTest, DeletingKeysAndValues) {
    const Key app = CreateKey(Hive::CurrentUser, "App");
    const Key one = CreateKey(Hive::CurrentUser, "App\\One");
    CreateKey(Hive::CurrentUser, "App\\One\\Two");
    ASSERT_EQ(one.SetDword("v", 1), ERROR_SUCCESS);
    Key root;
    // An empty path opens the hive root itself.
    ASSERT_EQ(Key::Open(Hive::CurrentUser, "", Access::ReadWrite, root), ERROR_SUCCESS);

    // DeleteKey refuses a key that still has subkeys and matches paths without regard to case, as
    // the next line shows.
    EXPECT_EQ(root.DeleteKey("App\\One"), ERROR_ACCESS_DENIED);  // it still has a subkey
    EXPECT_EQ(root.DeleteKey("app\\one\\two"), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(one), std::vector<std::string>{});
    // Deleting the hive root through an empty path is refused.
    EXPECT_EQ(root.DeleteKey(""), ERROR_ACCESS_DENIED);           // a hive root stays

    EXPECT_EQ(one.DeleteValue("V"), ERROR_SUCCESS);
    EXPECT_EQ(one.DeleteValue("v"), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(one.SetDword("v", 1), ERROR_SUCCESS);
    ASSERT_EQ(app.SetDword("w", 1), ERROR_SUCCESS);
    // DeleteTree with an empty path removes every subkey and value but keeps the key itself. Open
    // handles to removed subkeys, like one, then report ERROR_KEY_DELETED.
    ASSERT_EQ(app.DeleteTree(""), ERROR_SUCCESS);  // empties the key but keeps it
    EXPECT_TRUE(SubKeys(app).empty());
    EXPECT_TRUE(ValueNames(app).empty());
    Value value;
    EXPECT_EQ(one.QueryValue("v", value), ERROR_KEY_DELETED);

    CreateKey(Hive::CurrentUser, "App\\One\\Two");
    // Naming the key deletes it as well, so opening it fails and a second DeleteTree finds
    // nothing.
    ASSERT_EQ(root.DeleteTree("APP"), ERROR_SUCCESS);
    Key gone;
    EXPECT_EQ(Key::Open(Hive::CurrentUser, "App", Access::Read, gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(root.DeleteTree("App"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(app.SetDword("w", 1), ERROR_KEY_DELETED);
    // A key made again under the same name is a new key; the old handle stays dead.
    CreateKey(Hive::CurrentUser, "App");
    EXPECT_EQ(app.SetDword("w", 1), ERROR_KEY_DELETED);
}

TEST_F(HiveTest, MissingKeysAndValuesAreNotFound) {
    Key key;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE\\Tessaro", Access::Read, key), ERROR_FILE_NOT_FOUND);
    // A failed Open on a hive that has no file yet does not create the file that HiveFile names.
    EXPECT_FALSE(std::filesystem::exists(HiveFile(Hive::LocalMachine)));  // reading made no hive

    const Key made = CreateKey(Hive::LocalMachine, "SOFTWARE");
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE\\Tessaro", Access::Read, key), ERROR_FILE_NOT_FOUND);
    // The relative Open fails at the first missing level, Tessaro, before reaching Deeper.
    EXPECT_EQ(made.Open("Tessaro\\Deeper", Access::Read, key), ERROR_FILE_NOT_FOUND);
    Value value;
    EXPECT_EQ(made.QueryValue("InstallDir", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(made.DeleteValue("InstallDir"), ERROR_FILE_NOT_FOUND);
}

// Read keys refuse writes, subkey creation and DeleteTree, Write keys refuse reads, and a
// default-constructed Key refuses everything with ERROR_INVALID_HANDLE.
TEST_F(HiveTest, KeysAllowOnlyTheAccessTheyWereOpenedWith) {
    CreateKey(Hive::CurrentUser, "Software");
    Key reader, writer, closed;
    ASSERT_EQ(Key::Open(Hive::CurrentUser, "Software", Access::Read, reader), ERROR_SUCCESS);
    ASSERT_EQ(Key::Open(Hive::CurrentUser, "Software", Access::Write, writer), ERROR_SUCCESS);
    std::string text;
    Key sub;
    EXPECT_EQ(reader.SetString("a", "b"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader.Create("Sub", Access::Read, sub), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader.DeleteTree(""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(writer.SetString("a", "b"), ERROR_SUCCESS);
    EXPECT_EQ(writer.GetString("a", text), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader.GetString("a", text), ERROR_SUCCESS);
    EXPECT_EQ(closed.GetString("a", text), ERROR_INVALID_HANDLE);
}

TEST_F(HiveTest, HostileNamesAndOversizedDataAreRefused) {
    const Key key = CreateKey(Hive::CurrentUser, "Base");
    std::string tooLong;  // 65 names of 255 characters: 16639 characters in all
    for (int i = 0; i < 65; ++i) tooLong += (i ? "\\" : "") + std::string(255, 'a' + i % 26);
    std::string tooDeep;
    // 513 one-letter levels give a path deeper than Create accepts, even though each name and the
    // total length are small.
    for (int i = 0; i < 513; ++i) tooDeep += i ? "\\d" : "d";
    struct PathCase {
        std::string path;
        std::uint32_t expected;
    };
    // Empty segments (doubled, leading or trailing backslashes), "." and ".." segments, control
    // characters and invalid UTF-8 give ERROR_INVALID_NAME. A 256-character name, an overlong
    // total path and excessive depth give ERROR_INVALID_PARAMETER. 255 characters and a forward
    // slash are accepted.
    const PathCase paths[] = {
        {"a\\\\b", ERROR_INVALID_NAME},         {"\\a", ERROR_INVALID_NAME},
        {"a\\", ERROR_INVALID_NAME},            {"a\\..\\b", ERROR_INVALID_NAME},
        {".", ERROR_INVALID_NAME},              {std::string("a\x01z"), ERROR_INVALID_NAME},
        {"line\nbreak", ERROR_INVALID_NAME},    {"\xFF\xFE", ERROR_INVALID_NAME},
        {std::string(256, 'k'), ERROR_INVALID_PARAMETER},
        {tooLong, ERROR_INVALID_PARAMETER},     {tooDeep, ERROR_INVALID_PARAMETER},
        {std::string(255, 'k'), ERROR_SUCCESS}, {"text/plain", ERROR_SUCCESS},
    };
    // Each path is tried both below Base and from the hive root, so every rule holds for both
    // forms of Create.
    for (const auto& c : paths) {
        // The trace is cut to 40 characters so the long paths do not flood failure output.
        SCOPED_TRACE(c.path.substr(0, 40));
        Key made;
        EXPECT_EQ(key.Create(c.path, Access::ReadWrite, made), c.expected);
        EXPECT_EQ(Key::Create(Hive::CurrentUser, c.path, Access::ReadWrite, made), c.expected);
    }
    // Only the two accepted paths exist under Base, in sorted order, since 'k' sorts before 't'.
    EXPECT_EQ(SubKeys(key), (std::vector<std::string>{std::string(255, 'k'), "text/plain"}));

    struct ValueCase {
        std::string name;
        std::uint32_t expected;
    };
    // Value names refuse a tab, 0x7F and a lone UTF-8 lead byte, allow at most 16383 characters
    // and, unlike key paths, may contain a backslash.
    const ValueCase names[] = {
        {"tab\there", ERROR_INVALID_NAME}, {"\x7F", ERROR_INVALID_NAME}, {"\xC3", ERROR_INVALID_NAME},
        {std::string(16384, 'v'), ERROR_INVALID_PARAMETER}, {std::string(16383, 'v'), ERROR_SUCCESS},
        {"back\\slash", ERROR_SUCCESS},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.name.substr(0, 40));
        EXPECT_EQ(key.SetDword(c.name, 1), c.expected);
    }
    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{std::string(16383, 'v'), "back\\slash"}));

    // kMaxDataSize is an inclusive limit: one byte more is refused.
    EXPECT_EQ(key.SetBinary("big", Bytes(kMaxDataSize + 1)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.SetBinary("big", Bytes(kMaxDataSize)), ERROR_SUCCESS);
    // An embedded zero is refused with ERROR_INVALID_PARAMETER, while invalid UTF-8 gets its own
    // error.
    EXPECT_EQ(key.SetString("s", std::string("a\0b", 3)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.SetString("s", "\xFF"), ERROR_NO_UNICODE_TRANSLATION);
    const std::vector<std::string> withEmpty = {"a", ""};
    // An empty item would encode as the same two zero bytes that end the list, so lists with one
    // are refused.
    EXPECT_EQ(key.SetMultiString("m", withEmpty), ERROR_INVALID_PARAMETER);
    Value value;
    // The refused setters left no value behind.
    EXPECT_EQ(key.QueryValue("s", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.QueryValue("m", value), ERROR_FILE_NOT_FOUND);
}
