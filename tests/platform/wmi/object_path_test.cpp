/*
 * Tests ObjectPath, the builder, renderer and parser for WMI object paths. A path can hold an
 * optional server and namespace, a class, and either sorted keys or a singleton marker. The tests
 * check four things: fixed texts round-trip exactly, malformed texts fail with
 * WBEM_E_INVALID_OBJECT_PATH, and the builder refuses parts that could not be parsed back. A
 * seeded fuzz loop then shows that any parse either fails with that code or yields a path whose
 * rendering parses back to an equal path.
 */
#include "platform/wmi/error.h"
#include "platform/wmi/object_path.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using namespace platform::wmi;

// Runs the action and returns the code of the Error it throws, or S_OK when it returns normally;
// an exception of any other type passes through and fails the test.
HRESULT CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.Code();
    }
    return S_OK;
}

// Builds a relative instance path with one string key, the shape that several cases below extend
// with a server or namespace.
ObjectPath Repository(std::string name) {
    ObjectPath path;
    path.SetClass("Tessaro_Repository").AddStringKey("Name", std::move(name));
    return path;
}

TEST(ObjectPath, RendersAndParsesBack) {
    // Keys render sorted by name, ignoring case, so A comes before b and Path before
    // RepositoryName whatever the insertion order. String values escape only the quote and the
    // backslash, while separators inside quotes stay literal. Integer keys render unquoted across
    // the full int64 and uint64 ranges.
    const struct {
        const char* what;
        ObjectPath path;
        const char* text;
    } cases[] = {
        {"single key", Repository("x"), R"(Tessaro_Repository.Name="x")"},
        {"full path", Repository("x").SetServer("SERVER").SetNamespace("root\\Tessaro"),
         R"(\\SERVER\root\Tessaro:Tessaro_Repository.Name="x")"},
        {"local server", Repository("x").SetServer(".").SetNamespace("root\\Tessaro"),
         R"(\\.\root\Tessaro:Tessaro_Repository.Name="x")"},
        {"namespace-relative", Repository("x").SetNamespace("root\\Tessaro"), R"(root\Tessaro:Tessaro_Repository.Name="x")"},
        {"quote and backslash escaped", Repository(R"(a"b\c\\)"), R"(Tessaro_Repository.Name="a\"b\\c\\\\")"},
        {"separators inside quotes", Repository(R"(:.,=@\\x\)"), R"(Tessaro_Repository.Name=":.,=@\\\\x\\")"},
        {"empty and non-ASCII values", ObjectPath().SetClass("Tessaro_RepositoryEntry")
                                           .AddStringKey("RepositoryName", "Gr\xC3\xBC\xC3\x9F" "e")
                                           .AddStringKey("Path", ""),
         "Tessaro_RepositoryEntry.Path=\"\",RepositoryName=\"Gr\xC3\xBC\xC3\x9F" "e\""},
        {"keys in name order", ObjectPath().SetClass("Tessaro_RepositoryEntry")
                                   .AddStringKey("RepositoryName", "r")
                                   .AddStringKey("Path", "/trunk"),
         R"(Tessaro_RepositoryEntry.Path="/trunk",RepositoryName="r")"},
        {"case-insensitive order", ObjectPath().SetClass("C").AddStringKey("b", "2").AddStringKey("A", "1"),
         R"(C.A="1",b="2")"},
        {"singleton", ObjectPath().SetClass("Tessaro_VersionInfo").MakeSingleton(), "Tessaro_VersionInfo=@"},
        {"singleton with server", ObjectPath().SetServer(".").SetNamespace("root\\Tessaro")
                                      .SetClass("Tessaro_VersionInfo").MakeSingleton(),
         R"(\\.\root\Tessaro:Tessaro_VersionInfo=@)"},
        {"integer keys", ObjectPath().SetClass("C").AddIntegerKey("Low", INT64_MIN).AddUnsignedKey("High", UINT64_MAX),
         "C.High=18446744073709551615,Low=-9223372036854775808"},
        {"integer and string key", ObjectPath().SetClass("C").AddIntegerKey("Id", 5).AddStringKey("Name", "5"),
         R"(C.Id=5,Name="5")"},
        {"class path", ObjectPath().SetClass("Tessaro_Repository"), "Tessaro_Repository"},
        {"namespace path", ObjectPath().SetServer("host-1.example.org").SetNamespace("root\\Tessaro"),
         R"(\\host-1.example.org\root\Tessaro)"},
        {"relative namespace", ObjectPath().SetNamespace("root\\CIMV2"), R"(root\CIMV2)"},
    };
    // Each case is checked three ways: rendering gives the expected text, parsing that text gives
    // an equal path, and rendering the parsed path gives the same text again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.path.GetText(), c.text);
        const ObjectPath parsed = ObjectPath::Parse(c.text);
        EXPECT_EQ(parsed, c.path);
        EXPECT_EQ(parsed.GetText(), c.text);
    }
    // The parser accepts keys in any order. FindKey matches names without regard to case. The
    // relative text drops the server and namespace and puts the keys back in sorted order.
    const ObjectPath parsed = ObjectPath::Parse(R"(\\S\root\Tessaro:Tessaro_RepositoryEntry.RepositoryName="r",Path="/")");
    EXPECT_EQ(parsed.Server(), "S");
    EXPECT_EQ(parsed.Namespace(), "root\\Tessaro");
    EXPECT_EQ(parsed.ClassName(), "Tessaro_RepositoryEntry");
    ASSERT_NE(parsed.FindKey("repositoryname"), nullptr);
    EXPECT_EQ(parsed.FindKey("repositoryname")->value, "r");
    EXPECT_EQ(parsed.GetRelativeText(), R"(Tessaro_RepositoryEntry.Path="/",RepositoryName="r")");
    // Integer keys are held as numbers, so the text comes back canonical rather than as written:
    // -0007 renders as -7 and -0 as 0.
    EXPECT_EQ(ObjectPath::Parse("C.N=-0007").GetText(), "C.N=-7");
    EXPECT_EQ(ObjectPath::Parse("C.N=-0").GetText(), "C.N=0");
}

TEST(ObjectPath, HostileTextsAreRejected) {
    // Every text must fail with WBEM_E_INVALID_OBJECT_PATH and no other code. The cases cover
    // cut-off or trailing syntax, escapes other than quote and backslash, raw control characters,
    // bad UTF-8, a key repeated even in a different case, spaces, single quotes, names that begin
    // with a digit, malformed singleton markers, non-integer or out-of-range numbers, and
    // malformed server or namespace prefixes. The NUL case is built with an explicit length of 29
    // so that the embedded zero byte stays in the string. The length cases exceed kMaxLength both
    // as a bare class and inside a quoted value.
    const std::string cases[] = {
        "",
        ".Name=\"x\"",
        "Tessaro_Repository.",
        "Tessaro_Repository.Name",
        "Tessaro_Repository.Name=",
        "Tessaro_Repository.Name=\"x",
        "Tessaro_Repository.Name=\"x\\\"",
        "Tessaro_Repository.Name=\"x\"extra",
        "Tessaro_Repository.Name=\"x\",",
        "Tessaro_Repository.Name=\"x\",,Other=\"y\"",
        "Tessaro_Repository.Name=\"a\\nb\"",
        "Tessaro_Repository.Name=\"a\nb\"",
        std::string("Tessaro_Repository.Name=\"a\0b\"", 29),
        "Tessaro_Repository.Name=\"\xC3\x28\"",
        "Tessaro_Repository.Name=\"x\",Name=\"y\"",
        "Tessaro_Repository.name=\"x\",NAME=\"y\"",
        "Tessaro_Repository.Name = \"x\"",
        " Tessaro_Repository",
        "Tessaro_Repository.Name='x'",
        "Tessaro_Repository.1Name=\"x\"",
        "1Tessaro_Repository",
        "Tessaro-Repository",
        "Class=@x",
        "Class=@,Key=1",
        "Class=\"x\"",
        "Class.Key=1.5",
        "Class.Key=0x10",
        "Class.Key=-",
        "Class.Key=18446744073709551616",
        "Class.Key=-9223372036854775809",
        "Class.Key=TRUE",
        "\\\\",
        "\\\\server",
        "\\\\server\\",
        "\\\\\\root:Class",
        "\\\\-oProxyCommand=x\\root:Class",
        "\\\\ser ver\\root:Class",
        "\\\\server\\root\\\\Tessaro:Class",
        "\\\\server\\root:",
        "\\\\server\\root:Class:Other",
        "\\root:Class",
        "root\\:Class",
        "root\\Tessaro:",
        "root\\Tessaro.Class",
        "root/Tessaro:Class",
        "//server/root:Class",
        ":Class",
        "root::Class",
        std::string(ObjectPath::kMaxLength + 1, 'a'),
        "C.K=\"" + std::string(ObjectPath::kMaxLength, 'v') + "\"",
        std::string(300, 'C'),
    };
    for (const std::string& text : cases) {
        // Only the first 60 characters are traced, so the very long cases keep their failure
        // messages readable.
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(CodeOf([&] { ObjectPath::Parse(text); }), WBEM_E_INVALID_OBJECT_PATH);
    }
}

TEST(ObjectPath, BuilderRefusesWhatCouldNotBeParsedBack) {
    // Setters check their own argument at once and throw WBEM_E_INVALID_PARAMETER; duplicate
    // detection ignores case and the key's type, so K and k clash, and keys and the singleton
    // marker refuse each other in either order. Whole-path rules are checked only when GetText
    // renders, and they fail with WBEM_E_INVALID_OBJECT_PATH: a class must be present, a server
    // needs a namespace, and the length limit applies.
    const struct {
        const char* what;
        std::function<void()> action;
        HRESULT code;
    } cases[] = {
        {"control character", [] { ObjectPath().SetClass("C").AddStringKey("K", "a\tb"); }, WBEM_E_INVALID_PARAMETER},
        {"invalid UTF-8", [] { ObjectPath().SetClass("C").AddStringKey("K", "\xFF"); }, WBEM_E_INVALID_PARAMETER},
        {"duplicate key", [] { ObjectPath().AddStringKey("K", "1").AddIntegerKey("k", 1); }, WBEM_E_INVALID_PARAMETER},
        {"key after singleton", [] { ObjectPath().SetClass("C").MakeSingleton().AddStringKey("K", "1"); },
         WBEM_E_INVALID_PARAMETER},
        {"singleton after key", [] { ObjectPath().SetClass("C").AddStringKey("K", "1").MakeSingleton(); },
         WBEM_E_INVALID_PARAMETER},
        {"option-like server", [] { ObjectPath().SetServer("-oProxyCommand=x"); }, WBEM_E_INVALID_PARAMETER},
        {"server with a slash", [] { ObjectPath().SetServer("a/b"); }, WBEM_E_INVALID_PARAMETER},
        {"namespace with a colon", [] { ObjectPath().SetNamespace("root:x"); }, WBEM_E_INVALID_PARAMETER},
        {"class with a dot", [] { ObjectPath().SetClass("a.b"); }, WBEM_E_INVALID_PARAMETER},
        {"empty path", [] { ObjectPath().GetText(); }, WBEM_E_INVALID_OBJECT_PATH},
        {"keys without class", [] { ObjectPath().AddStringKey("K", "1").GetText(); }, WBEM_E_INVALID_OBJECT_PATH},
        {"server without namespace", [] { ObjectPath().SetServer("s").SetClass("C").GetText(); },
         WBEM_E_INVALID_OBJECT_PATH},
        {"too long", [] { Repository(std::string(ObjectPath::kMaxLength, 'x')).GetText(); }, WBEM_E_INVALID_OBJECT_PATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CodeOf(c.action), c.code);
    }
}

// Random, truncated and mutated texts: parsing either fails with WBEM_E_INVALID_OBJECT_PATH or
// yields a path whose rendering parses back to the same path.
TEST(ObjectPath, ArbitraryInputNeverEscapesTheParser) {
    // The seeds cover escaped quotes and backslashes inside a value, a singleton with a local
    // server, a negative integer key beside a string key, and non-ASCII text.
    const std::string seeds[] = {
        R"(\\SERVER\root\Tessaro:Tessaro_RepositoryEntry.Path="/a \"b\" \\c",RepositoryName="r")",
        R"(\\.\root\Tessaro:Tessaro_VersionInfo=@)",
        R"(root\Tessaro:C.Id=-42,Name="x")",
        "Tessaro_Repository.Name=\"Gr\xC3\xBC\xC3\x9F" "e\"",
    };
    // The alphabet mixes path separators, escape characters, a control byte and non-ASCII bytes,
    // so mutations reach both the delimiter handling and the encoding checks.
    const std::string alphabet = "\\\"=@.,:-_/ aZ09\x01\xC3\xBC\xFF";
    // A fixed seed keeps every run on the same inputs, so any failure repeats.
    std::mt19937 random(20240229);
    int accepted = 0;
    // An accepted text must render to something that parses back to an equal path, and a rejected
    // one must fail with the object-path code. ASSERT inside the lambda only leaves the lambda, so
    // the loops carry on after a failure is recorded. An exception of any other type escapes and
    // fails the test.
    const auto check = [&](const std::string& text) {
        try {
            const ObjectPath path = ObjectPath::Parse(text);
            ++accepted;
            const std::string rendered = path.GetText();
            ASSERT_EQ(ObjectPath::Parse(rendered), path) << rendered;
        } catch (const Error& error) {
            ASSERT_EQ(error.Code(), WBEM_E_INVALID_OBJECT_PATH) << text;
        }
    };
    for (const std::string& seed : seeds) {
        // Every prefix is tried, from the empty string up to the whole seed.
        for (std::size_t length = 0; length <= seed.size(); ++length) check(seed.substr(0, length));
        for (int i = 0; i < 3000; ++i) {
            std::string text = seed;
            // Each mutant gets one to three edits, each applied to the text as changed by the
            // edits before it.
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < edits; ++e) {
                // The position may equal the size so that an insertion can append. Erase and
                // replace skip that position, since no character is there.
                const std::size_t at = random() % (text.size() + 1);
                const char c = alphabet[random() % alphabet.size()];
                switch (random() % 3) {
                case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                case 1: if (at < text.size()) text.erase(at, 1); break;
                default: if (at < text.size()) text[at] = c; break;
                }
            }
            check(text);
        }
    }
    for (int i = 0; i < 5000; ++i) {
        // These texts are purely random, 0 to 39 characters long, and cover arbitrary input beyond
        // mutations of valid seeds.
        std::string text(random() % 40, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        check(text);
    }
    EXPECT_GT(accepted, 100);  // the mutations also reach the accepting paths
}

} // namespace
