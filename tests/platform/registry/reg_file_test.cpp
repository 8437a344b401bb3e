/*
 * Tests reg-text export and import and the reg command-line tool against the fixture's hives. It
 * covers the exact text ExportKey writes, an export-delete-import round trip that keeps every
 * byte, and the REGEDIT4 and UTF-16 variants that import accepts. Malformed input must be refused
 * with its line number and no change, and a failure in one read-only hive must roll back the other
 * hives. The tool's add, query, export, delete and import commands are checked with their output
 * and exit codes.
 */
#include "platform/registry/locations.h"
#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace platform::registry;
using registry_testing::HiveTest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns
// a value; on failure the caller gets whatever text was produced.
std::string Export(Hive hive, std::string_view path) {
    Key key;
    std::string text;
    EXPECT_EQ(Key::Open(hive, path, Access::Read, key), ERROR_SUCCESS) << path;
    EXPECT_EQ(ExportKey(key, text), ERROR_SUCCESS);
    return text;
}

// Builds the expected hex runs, e.g. Repeat("ab,", 3) gives "ab,ab,ab,".
std::string Repeat(std::string_view part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part;
    return text;
}

struct ToolRun {
    int exitCode;
    std::string output;
};

// Runs the tool at TESSARO_REG_TOOL through the shell with stderr merged into the captured output
// by 2>&1. Arguments pass to the shell as they are, so callers single-quote keys with backslashes
// or spaces. The exit code is -1 if popen fails or the tool did not exit normally.
ToolRun RunTool(const std::string& arguments) {
    const std::string command = std::string(TESSARO_REG_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string output;
    char buffer[4096];
    while (const auto count = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

} // namespace

TEST_F(HiveTest, ExportWritesRegText) {
    const Key key = CreateKey(Hive::CurrentUser, "Software\\Tessaro");
    const std::vector<std::string> list = {"a"};
    // The empty name is the default value, exported as @.
    ASSERT_EQ(key.SetString("", "default"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Say \"hi\"", "C:\\path"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Count", 42), ERROR_SUCCESS);
    ASSERT_EQ(key.SetQword("Stamp", 42), ERROR_SUCCESS);
    ASSERT_EQ(key.SetMultiString("List", list), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Lines", "a\nb"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetBinary("Blob", Bytes(30, 0xAB)), ERROR_SUCCESS);
    CreateKey(Hive::CurrentUser, "Software\\Tessaro\\Sub");

    // Expected encodings: dword as 8 hex digits, qword as hex(b) little-endian bytes, and a
    // multi-string as hex(7) UTF-16LE ending in two zero units. A string holding a newline becomes
    // hex(1) rather than quoted text. The 30-byte blob puts 22 bytes on the first line, then a
    // backslash continuation and a two-space indent with the other 8.
    const std::string expected =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tessaro]\n"
        "@=\"default\"\n"
        "\"Say \\\"hi\\\"\"=\"C:\\\\path\"\n"
        "\"Count\"=dword:0000002a\n"
        "\"Stamp\"=hex(b):2a,00,00,00,00,00,00,00\n"
        "\"List\"=hex(7):61,00,00,00,00,00\n"
        "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
        "\"Blob\"=hex:" + Repeat("ab,", 22) + "\\\n"
        "  " + Repeat("ab,", 7) + "ab\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tessaro\\Sub]\n"
        "\n";
    // The lookup path is in lower case, yet the export keeps the stored case; each section ends
    // with a blank line, and the subkey follows its parent.
    EXPECT_EQ(Export(Hive::CurrentUser, "software\\tessaro"), expected);
}

TEST_F(HiveTest, ExportThenImportRestoresEveryByte) {
    const Key key = CreateKey(Hive::LocalMachine, "SOFTWARE\\Tessaro");
    const Key sub = CreateKey(Hive::LocalMachine, "SOFTWARE\\Tessaro\\Deep\\Er");
    // Edge cases the round trip must keep exactly: UTF-8 names and data with quotes and
    // backslashes, a REG_SZ without a zero terminator, an 8-byte REG_DWORD, an unknown type
    // 0x1234, an empty REG_NONE, and a large binary.
    ASSERT_EQ(key.SetString("Unicode \xE2\x82\xAC \\ \"", "\xF0\x9F\x98\x80 \\\" ="), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("NoTerminator", REG_SZ, Bytes{0x68, 0}), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("WideDword", REG_DWORD, Bytes(8, 1)), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("Odd", 0x1234, Bytes{1, 2, 3}), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("Nothing", REG_NONE, Bytes{}), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("Expand", REG_EXPAND_SZ, Bytes{0x25, 0, 0, 0}), ERROR_SUCCESS);
    Bytes large(3000);
    // i * 7 wraps modulo 256, e.g. i = 40 gives 280, stored as 24, so the 3000 bytes vary and span
    // many continuation lines.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(sub.SetBinary("Large", large), ERROR_SUCCESS);
    ASSERT_EQ(sub.SetBinary("Empty", Bytes{}), ERROR_SUCCESS);

    // Export, delete the whole tree, import, export again: equal text plus the direct byte checks
    // prove nothing was lost or retyped.
    const std::string text = Export(Hive::LocalMachine, "SOFTWARE");
    Key root;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "", Access::ReadWrite, root), ERROR_SUCCESS);
    ASSERT_EQ(root.DeleteTree("SOFTWARE"), ERROR_SUCCESS);
    ImportError problem;
    ASSERT_EQ(ImportRegText(text, problem), ERROR_SUCCESS) << problem.line << ": " << problem.message;

    EXPECT_EQ(Export(Hive::LocalMachine, "SOFTWARE"), text);
    Key restored;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE\\Tessaro\\Deep\\Er", Access::Read, restored), ERROR_SUCCESS);
    Bytes bytes;
    ASSERT_EQ(restored.GetBinary("Large", bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, large);
    Value value;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE\\Tessaro", Access::Read, restored), ERROR_SUCCESS);
    ASSERT_EQ(restored.QueryValue("WideDword", value), ERROR_SUCCESS);
    EXPECT_EQ(value.type, REG_DWORD);
    EXPECT_EQ(value.data, Bytes(8, 1));
}

TEST_F(HiveTest, ImportReadsTheRegTextVariants) {
    // Imp\Old\Deep exists so that the [-...\Old] section has a tree to remove.
    CreateKey(Hive::CurrentUser, "Imp\\Old\\Deep");
    // Variants: UTF-8 BOM, REGEDIT4 header, CRLF, ; comments, =- deletion matched
    // case-insensitively ("drop" removes Drop), deleting an absent value or key without error, a
    // hex continuation line, dword without leading zeros, and HKCU shorthand.
    const std::string text =
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "; a comment\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Imp]\r\n"
        "\"Keep\"=\"1\"\r\n"
        "\"Drop\"=\"2\"\r\n"
        "\"drop\"=-\r\n"
        "\"NeverSet\"=-\r\n"
        "\"Hex\"=hex:01,02,\\\r\n"
        "  03\r\n"
        "\"Number\"=dword:2A\r\n"
        "[-HKEY_CURRENT_USER\\Imp\\Old]\r\n"
        "[-HKCU\\Never\\There]\r\n";
    ImportError problem;
    ASSERT_EQ(ImportRegText(text, problem), ERROR_SUCCESS) << problem.line << ": " << problem.message;
    EXPECT_EQ(Export(Hive::CurrentUser, "Imp"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Imp]\n"
              "\"Keep\"=\"1\"\n"
              "\"Hex\"=hex:01,02,03\n"
              "\"Number\"=dword:0000002a\n\n");

    // The second text is UTF-16LE with a BOM: each unit is split into its low then high byte, and
    // U+00E9 must read back as UTF-8 C3 A9.
    std::u16string wide = u"\uFEFFWindows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Wide]\r\n\"N\"=\"\u00E9\"\r\n";
    std::string bytes;
    for (const char16_t unit : wide) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    ASSERT_EQ(ImportRegText(bytes, problem), ERROR_SUCCESS) << problem.line << ": " << problem.message;
    Key key;
    std::string value;
    ASSERT_EQ(Key::Open(Hive::CurrentUser, "Wide", Access::Read, key), ERROR_SUCCESS);
    ASSERT_EQ(key.GetString("N", value), ERROR_SUCCESS);
    EXPECT_EQ(value, "\xC3\xA9");
}

TEST_F(HiveTest, MalformedImportIsRefusedWithItsLineAndChangesNothing) {
    ASSERT_EQ(CreateKey(Hive::CurrentUser, "Existing").SetDword("v", 7), ERROR_SUCCESS);
    // A snapshot of the whole user hive, compared after each refused case.
    const std::string before = Export(Hive::CurrentUser, "");
    const std::string header = "Windows Registry Editor Version 5.00\n";
    const std::string good = header + "[HKEY_CURRENT_USER\\Good]\n\"x\"=\"1\"\n";  // lines 1-3
    struct Case {
        std::string text;
        std::size_t line;
    };
    const Case cases[] = {
        {"REGEDIT5\n[HKEY_CURRENT_USER\\Good]\n", 1},
        {header + "\"x\"=\"1\"\n", 2},
        {good + "\"y\"=dword:xyz\n", 4},
        {good + "\"y\"=dword:123456789\n", 4},
        {good + "\"y\"=hex:0g\n", 4},
        {good + "\"y\"=hex:123\n", 4},
        {good + "\"y\"=hex(7:00\n", 4},
        {good + "\"y\"=hex:01,\\\n", 4},
        {good + "\"y=\"1\"\n", 4},
        {good + "\"y\"=\"unterminated\n", 4},
        {good + "\"bad\\n\"=\"1\"\n", 4},
        {good + "\"tab\there\"=\"1\"\n", 4},
        {good + "\"y\"=text\n", 4},
        {good + "[HKEY_FOO\\x]\n", 4},
        {good + "[HKEY_CURRENT_USER\\a\\\\b]\n", 4},
        {good + "[HKEY_CURRENT_USER\\a\\..\\b]\n", 4},
        {good + "[HKEY_CURRENT_USER\\x\n", 4},
        {good + "[-HKEY_CURRENT_USER]\n", 4},
        {good + "[-HKEY_CURRENT_USER\\Existing]\n\"z\"=\"1\"\n", 5},
        {good + "junk\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ImportError problem;
        EXPECT_EQ(ImportRegText(c.text, problem), ERROR_INVALID_DATA);
        EXPECT_EQ(problem.line, c.line) << problem.message;
        EXPECT_FALSE(problem.message.empty());
        EXPECT_EQ(Export(Hive::CurrentUser, ""), before);
    }
}

TEST_F(HiveTest, ImportIntoAReadOnlyHiveRollsBackTheOtherHives) {
    CreateKey(Hive::LocalMachine, "SOFTWARE");
    CreateKey(Hive::CurrentUser, "Existing");
    // Only HKLM is read-only; the HKCU changes come first in the text and must be undone when the
    // HKLM part fails, with the message naming that hive.
    fs::permissions(HiveFile(Hive::LocalMachine), fs::perms::owner_read);
    const std::string before = Export(Hive::CurrentUser, "");
    ImportError problem;
    EXPECT_EQ(ImportRegText("Windows Registry Editor Version 5.00\n"
                            "[HKEY_CURRENT_USER\\New]\n"
                            "[-HKEY_CURRENT_USER\\Existing]\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n",
                            problem),
              ERROR_ACCESS_DENIED);
    EXPECT_NE(problem.message.find("HKEY_LOCAL_MACHINE"), std::string::npos) << problem.message;
    EXPECT_EQ(Export(Hive::CurrentUser, ""), before);
}

TEST_F(HiveTest, ToolAddsQueriesExportsDeletesAndImports) {
    const std::string key = "'HKCU\\Software\\Tessaro\\Tessaro Server'";
    const std::string file = (root_.path() / "server.reg").string();
    // 0x2a is read as hex; "12x" is not a number, so add exits 1.
    EXPECT_EQ(RunTool("add " + key + " /v Port /t REG_DWORD /d 0x2a").exitCode, 0);
    EXPECT_EQ(RunTool("add " + key + " /v Name /d 'hello world'").exitCode, 0);
    EXPECT_EQ(RunTool("add " + key + " /v Servers /t REG_MULTI_SZ /d 'a\\0b'").exitCode, 0);
    EXPECT_EQ(RunTool("add " + key + " /v Bad /t REG_DWORD /d 12x").exitCode, 1);

    const auto query = RunTool("query " + key);
    EXPECT_EQ(query.exitCode, 0);
    // Query prints the key, then each value as name, type and data separated by four spaces, in
    // the order they were added, and ends with a blank line.
    EXPECT_EQ(query.output,
              "HKEY_CURRENT_USER\\Software\\Tessaro\\Tessaro Server\n"
              "    Port    REG_DWORD    0x2a\n"
              "    Name    REG_SZ    hello world\n"
              "    Servers    REG_MULTI_SZ    a\\0b\n"
              "\n");

    ASSERT_EQ(RunTool("export 'HKCU\\Software' " + file).exitCode, 0);
    EXPECT_EQ(RunTool("export 'HKCU\\Software' " + file).exitCode, 1);  // no /y: the file stays
    std::ifstream in(file);
    std::stringstream exported;
    exported << in.rdbuf();
    EXPECT_EQ(exported.str(), Export(Hive::CurrentUser, "Software"));
    // The exported file is created 0600.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

    // Value names match case-insensitively, so "port" deletes Port; deleting Software then removes
    // the whole tree, so querying Name exits 1 with "unable to find".
    EXPECT_EQ(RunTool("delete " + key + " /v port").exitCode, 0);
    EXPECT_EQ(RunTool("delete 'HKCU\\Software'").exitCode, 0);
    const auto missing = RunTool("query " + key + " /v Name");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("unable to find"), std::string::npos) << missing.output;

    // The file was exported before the deletions, so importing it restores Port.
    ASSERT_EQ(RunTool("import " + file).exitCode, 0);
    const auto name = RunTool("query " + key + " /v Port");
    EXPECT_EQ(name.output, "HKEY_CURRENT_USER\\Software\\Tessaro\\Tessaro Server\n    Port    REG_DWORD    0x2a\n");

    const std::string bad = root_.write("bad.reg", "Windows Registry Editor Version 5.00\n\n[HKCU\\Fresh]\n\"x\"=dword:zz\n").string();
    const auto refused = RunTool("import " + bad);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("bad.reg, line 4: "), std::string::npos) << refused.output;
    EXPECT_EQ(RunTool("query 'HKCU\\Fresh'").exitCode, 1);
    EXPECT_EQ(RunTool("frobnicate").exitCode, 2);
}
