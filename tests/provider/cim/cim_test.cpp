// tessaro-cim as administrators run it: the real program against a daemon on a temporary root,
// reached over the socket with --root.

#include "platform/shell/process.h"
#include "platform/wmi/transport.h"
#include "tests/support/temp_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testing::HasSubstr;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CimTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = new testing_support::TempRoot();
        ::setenv("TESSARO_PROVIDER_TEST", "1", 1);
        platform::SpawnRequest request;
        request.program = TESSARO_PROVIDER_BINARY;
        request.arguments = {TESSARO_PROVIDER_BINARY, "--root", Root().string()};
        request.input = platform::StdinMode::Null;
        daemon_ = new platform::ChildProcess();
        ASSERT_EQ(platform::Spawn(request, *daemon_), 0u);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int error = 0;
        while (!platform::wmi::ConnectUnixSocket(Root() / "run" / "provider.sock", error)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the daemon did not start";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static void TearDownTestSuite() {
        if (daemon_ && daemon_->valid()) {
            ::kill(daemon_->pid(), SIGTERM);
            daemon_->Wait();
        }
        delete daemon_;
        daemon_ = nullptr;
        delete temp_;
        temp_ = nullptr;
    }

    static std::filesystem::path Root() { return temp_->path() / "root"; }

    /// Runs tessaro-cim --root ROOT ARGS... with `input` as its standard input (a file, not a
    /// terminal) and collects its exit code and both outputs.
    static RunResult Cim(const std::vector<std::string>& args, bool withRoot = true, const std::string& input = "") {
        std::string command = ShellQuote(TESSARO_CIM_BINARY);
        if (withRoot) command += " --root " + ShellQuote(Root().string());
        for (const auto& arg : args) command += " " + ShellQuote(arg);
        const auto out = temp_->path() / "out.txt";
        const auto err = temp_->path() / "err.txt";
        const auto in = temp_->path() / "in.txt";
        std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
        command += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string()) + " <" + ShellQuote(in.string());
        const int status = std::system(command.c_str());
        RunResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }

    static testing_support::TempRoot* temp_;
    static platform::ChildProcess* daemon_;
};

testing_support::TempRoot* CimTest::temp_ = nullptr;
platform::ChildProcess* CimTest::daemon_ = nullptr;

TEST_F(CimTest, GetsTheVersionSingletonAsTextAndJson) {
    const RunResult text = Cim({"get", "Tessaro_VersionInfo=@"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("Tessaro_VersionInfo=@\n"));
    EXPECT_THAT(text.out, HasSubstr("  Version = \"3.9."));

    const RunResult json = Cim({"--json", "get", "Tessaro_VersionInfo=@"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["class"], "Tessaro_VersionInfo");
    EXPECT_THAT(parsed["properties"]["Version"].get<std::string>(), testing::StartsWith("3.9."));
}

TEST_F(CimTest, EnumeratesAndShowsClasses) {
    const RunResult items = Cim({"enum", "Tessaro_DiagnosticItem"});
    ASSERT_EQ(items.exitCode, 0) << items.err;
    EXPECT_THAT(items.out, HasSubstr("Tessaro_DiagnosticItem.Name=\"alpha\""));
    EXPECT_THAT(items.out, HasSubstr("Tessaro_DiagnosticItem.Name=\"beta\""));

    const RunResult json = Cim({"--json", "enum", "Tessaro_DiagnosticItem"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out).size(), 2u);

    const RunResult cls = Cim({"class", "Tessaro_Diagnostics"});
    ASSERT_EQ(cls.exitCode, 0) << cls.err;
    EXPECT_THAT(cls.out, HasSubstr("class Tessaro_Diagnostics\n"));
    EXPECT_THAT(cls.out, HasSubstr("static method Sleep(in uint32 Milliseconds, in uint32 Steps) : uint32"));

    const RunResult clsJson = Cim({"--json", "class", "Tessaro_DiagnosticItem"});
    ASSERT_EQ(clsJson.exitCode, 0) << clsJson.err;
    EXPECT_EQ(nlohmann::json::parse(clsJson.out)["name"], "Tessaro_DiagnosticItem");
}

TEST_F(CimTest, CallsWithTypedParameters) {
    const RunResult echo = Cim({"--json", "call", "Tessaro_Diagnostics", "Echo", "Text=C:\\dir a,b", "Flag=true",
                                "Number=4294967295", "Signed=-5", "Big=18446744073709551615",
                                "When=20240102030405.000000+060", "Names=[a\\,b,c\\]d,]", "Numbers=[1,-2]",
                                "Bytes=[]", "Item=@Tessaro_DiagnosticItem{Name=x\\;y;Size=7}",
                                "Items=[@Tessaro_DiagnosticItem{Name=p},@Tessaro_DiagnosticItem{Name=q}]"});
    ASSERT_EQ(echo.exitCode, 0) << echo.err;
    const auto out = nlohmann::json::parse(echo.out)["properties"];
    EXPECT_EQ(out["Text"], "C:\\dir a,b");
    EXPECT_EQ(out["Flag"], true);
    EXPECT_EQ(out["Number"], 4294967295u);
    EXPECT_EQ(out["Signed"], -5);
    EXPECT_EQ(out["Big"], "18446744073709551615");
    EXPECT_EQ(out["When"], "20240102030405.000000+060");
    EXPECT_EQ(out["Names"], nlohmann::json({"a,b", "c]d", ""}));
    EXPECT_EQ(out["Numbers"], nlohmann::json({1, -2}));
    EXPECT_EQ(out["Bytes"], nlohmann::json::array());
    EXPECT_EQ(out["Item"]["properties"]["Name"], "x;y");
    EXPECT_EQ(out["Item"]["properties"]["Size"], "7");
    EXPECT_EQ(out["Items"][1]["properties"]["Name"], "q");

    // JSON values with --json, and the text form of the out-parameters.
    const RunResult json = Cim({"--json", "call", "Tessaro_Diagnostics", "Echo",
                                R"(Item={"class":"Tessaro_DiagnosticItem","properties":{"Name":"j"}})",
                                R"(Names=["x","y"])"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["properties"]["Names"], nlohmann::json({"x", "y"}));
    const RunResult text = Cim({"call", "Tessaro_Diagnostics", "Echo", "Numbers=[3]", "Text=t\"q"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("  Numbers = [3]\n"));
    EXPECT_THAT(text.out, HasSubstr("  Text = \"t\\\"q\"\n"));

    const RunResult instance = Cim({"call", "Tessaro_DiagnosticItem.Name=\"alpha\"", "Describe"});
    ASSERT_EQ(instance.exitCode, 0) << instance.err;
    EXPECT_THAT(instance.out, HasSubstr("ReturnValue = "));
}

TEST_F(CimTest, AFailingCallReportsTheCodeAndTheErrorTexts) {
    const RunResult failed = Cim({"call", "Tessaro_Diagnostics", "Fail", "Code=2147749896", "Description=It broke",
                                  "Details=Look at the disk", "ProbableReason=7"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_THAT(failed.err, HasSubstr("Error: 0x80041008\n"));
    EXPECT_THAT(failed.err, HasSubstr("Description: It broke\n"));
    EXPECT_THAT(failed.err, HasSubstr("Details: Look at the disk\n"));
    EXPECT_THAT(failed.err, HasSubstr("ProbableReason: 7\n"));
    EXPECT_THAT(failed.err, HasSubstr("Summary: "));
}

TEST_F(CimTest, BadArgumentsAndProviderRefusals) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* stderrText;
    };
    const Case cases[] = {
        {{}, 2, "no command given"},
        {{"frobnicate", "x"}, 2, "unknown command frobnicate"},
        {{"get"}, 2, "wrong number of arguments"},
        {{"--bogus", "get", "X=@"}, 2, "unknown option --bogus"},
        {{"call", "Tessaro_Diagnostics"}, 2, "needs PATH and METHOD"},
        {{"call", "Tessaro_Diagnostics", "Echo", "Number"}, 2, "is not Name=Value"},
        {{"call", "Tessaro_Diagnostics", "Echo", "Names=[a,[b]"}, 2, "unbalanced brackets"},
        {{"call", "Tessaro_Diagnostics", "Echo", "Number=-1"}, 1, "Error: 0x80041005"},
        {{"call", "Tessaro_Diagnostics", "Echo", "Flag=maybe"}, 1, "Error: 0x80041005"},
        {{"call", "Tessaro_Diagnostics", "Echo", "Names=a,b"}, 1, "is not an array"},
        {{"call", "Tessaro_Diagnostics", "Echo", "Item=@Tessaro_DiagnosticItem{Nope=1}"}, 1, "Error: 0x80041002"},
        {{"call", "Tessaro_Diagnostics", "Echo", "Missing=1"}, 1, "Error: 0x80041008"},
        {{"call", "Tessaro_Diagnostics", "NoSuchMethod"}, 1, "Error: 0x8004100"},
        {{"get", "No_Such_Class=@"}, 1, "Error: 0x80041010"},
        {{"get", "Tessaro_DiagnosticItem.Name=\"gamma\""}, 1, "Error: 0x80041002"},
        {{"get", "Tessaro_DiagnosticItem.Name=\"unterminated"}, 1, "Error: 0x8004103A"},
        {{"class", "No_Such_Class"}, 1, "Error: 0x80041010"},
        {{"--namespace", "root\\Nowhere", "get", "Tessaro_VersionInfo=@"}, 1, "Error: 0x8004100E"},
    };
    for (const Case& c : cases) {
        const RunResult result = Cim(c.args);
        std::string joined;
        for (const auto& arg : c.args) joined += arg + " ";
        EXPECT_EQ(result.exitCode, c.exitCode) << joined << "\n" << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.stderrText)) << joined;
    }
    const RunResult both = Cim({"--computer", "h", "get", "X=@"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_THAT(both.err, HasSubstr("exclude each other"));

    const RunResult help = Cim({"--help"}, false);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: tessaro-cim"));
}

// A value of "-" comes from standard input and so stays out of the command line.
TEST_F(CimTest, ADashValueIsReadFromStandardInput) {
    const RunResult created =
        Cim({"call", "Tessaro_User", "Create", "Name=stdin-user", "Password=-"}, true, "pass word\nnot read\n");
    ASSERT_EQ(created.exitCode, 0) << created.err;
    const std::string htpasswd = ShellQuote((Root() / "conf" / "htpasswd").string());
    EXPECT_EQ(std::system(("htpasswd -vb " + htpasswd + " stdin-user 'pass word' 2>/dev/null").c_str()), 0);

    const struct {
        const char* input;
        std::vector<std::string> args;
        int exitCode;
        const char* expected;  // on standard output, else on standard error
    } cases[] = {
        {"last line", {"Text=-"}, 0, "  Text = \"last line\"\n"},
        {"\n", {"Text=-"}, 0, "  Text = \"\"\n"},
        {"-\n", {"Text=-", "Names=[-]"}, 0, "  Names = [\"-\"]\n"},
        {"7\n", {"Number=-"}, 0, "  Number = 7\n"},
        {"", {"Text=-"}, 2, "standard input is empty: no value for Text"},
        {"a\nb\n", {"Text=-", "Number=-"}, 2, "only one parameter can be read from standard input"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"call", "Tessaro_Diagnostics", "Echo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = Cim(args, true, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << " <<< " << c.input << "\n" << result.err;
        EXPECT_THAT(c.exitCode == 0 ? result.out : result.err, HasSubstr(c.expected)) << c.args[0] << " <<< " << c.input;
    }
    EXPECT_THAT(Cim({"--help"}, false).out, HasSubstr("A value of exactly - is read from standard input"));
}

// From a terminal the value is asked for and not echoed.
TEST_F(CimTest, ADashValueIsAskedForWithoutEchoOnATerminal) {
    const std::vector<std::string> args = {TESSARO_CIM_BINARY, "--root", Root().string(), "call",
                                           "Tessaro_Diagnostics", "Echo", "Text=-"};
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string screen;
    const auto readUntil = [&](const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        char buffer[512];
        while (screen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{terminal, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0) break;  // the program has ended
            screen.append(buffer, static_cast<std::size_t>(got));
        }
        return screen.find(wanted) != std::string::npos;
    };
    EXPECT_TRUE(readUntil("Text: ")) << screen;
    const std::string typed = "typed secret\n";
    ASSERT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_TRUE(readUntil("Text = \"typed secret\"")) << screen;
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    // Shown once, as the result: never echoed while typed.
    EXPECT_EQ(screen.find("typed secret"), screen.rfind("typed secret")) << screen;
}

TEST_F(CimTest, AnUninstalledRootIsReported) {
    testing_support::TempDir empty;
    const RunResult result = Cim({"--root", (empty.path() / "none").string(), "get", "Tessaro_VersionInfo=@"}, false);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("Error: 0x8004100E"));
}

} // namespace
