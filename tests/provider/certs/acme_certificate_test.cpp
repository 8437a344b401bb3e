// Certificates from an ACME authority: the directories the server knows, and orders against a
// local authority (pebble) whose answers the server turns into dispositions.

#include "tests/provider/certs/cert_test_support.h"

#include "provider/acme/acme_client_output.h"
#include "provider/services/service_control.h"
#include "provider/web/httpd_config.h"
#include "tests/support/loopback.h"
#include "tests/support/acme_test_authority.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gmock/gmock.h>

#include <csignal>

namespace provider_test {
namespace {

using testing::HasSubstr;
using wmi::Value;

// Used both to enumerate directories and as the target of their static methods.
constexpr char kDirectoryClass[] = "Tessaro_AcmeDirectory";

struct Directory {
    std::string name, url, server;
    bool isDefault = false, builtIn = false;
};

// Keeps enumeration order, which the tests rely on: built-in entries first, then added ones.
std::vector<Directory> Directories(wmi::Services& services) {
    std::vector<Directory> list;
    for (const wmi::Object& object : services.EnumerateInstances(kDirectoryClass)) {
        list.push_back({object.Get("Name").GetString(), object.Get("URL").GetString(), object.Get("Server").GetString(),
                        object.Get("IsDefault").GetBoolean(), object.Get("BuiltIn").GetBoolean()});
    }
    return list;
}

// Returns the first directory marked as default, or an empty string if none is.
std::string DefaultName(wmi::Services& services) {
    for (const auto& directory : Directories(services)) {
        if (directory.isDefault) return directory.name;
    }
    return {};
}

class AcmeProvider : public CertificateProvider {
public:
    // Calls the class's static Add method. With makeDefault set, the new entry takes the default
    // flag.
    void AddDirectory(const std::string& name, const std::string& url, bool makeDefault = false) {
        wmi::Object in = In(kDirectoryClass, "Add");
        in.Put("Name", Value::String(name));
        in.Put("URL", Value::String(url));
        in.Put("Description", Value::String("local test authority"));
        in.Put("MakeDefault", Value::Boolean(makeDefault));
        Call(kDirectoryClass, "Add", in);
    }
    void RemoveDirectory(const std::string& name) {
        // The name is inserted between quotes as given to form the instance path.
        Call(std::string(kDirectoryClass) + ".Name=\"" + name + "\"", "Remove", In(kDirectoryClass, "Remove"));
    }
    // Subject fields come from the input that SubjectIn builds for CreateCertificateRequest. The
    // seven fields are copied one by one, so both methods take the same subject. The return value
    // is the output parameters of ObtainAcmeCertificate.
    wmi::Object Obtain(const std::string& directory, const std::string& commonName,
                       std::vector<std::string> additionalNames = {}) {
        wmi::Object in = SubjectIn("CreateCertificateRequest", commonName, std::move(additionalNames));
        wmi::Object obtain = In(kWebServer, "ObtainAcmeCertificate");
        for (const char* name : {"CommonName", "AdditionalNames", "Organization", "OrganizationUnit", "CountryCode",
                                 "State", "City"}) {
            obtain.Put(name, in.Get(name));
        }
        obtain.Put("DirectoryName", Value::String(directory));
        return CallServer("ObtainAcmeCertificate", obtain);
    }
};

TEST(AcmeDirectories, BuiltInEntriesAddedOnesAndTheDefault) {
    AcmeProvider server;
    auto services = [&]() -> wmi::Services& { return server.Services(); };
    const auto builtIn = Directories(services());
    // There are two built-in entries: the first is the default, and the second has a URL
    // containing "staging".
    ASSERT_EQ(builtIn.size(), 2u);
    EXPECT_TRUE(builtIn[0].isDefault && builtIn[0].builtIn && builtIn[1].builtIn && !builtIn[1].isDefault);
    EXPECT_EQ(builtIn[0].server, "acme-v02.api.letsencrypt.org");
    EXPECT_THAT(builtIn[1].url, HasSubstr("staging"));

    server.AddDirectory("Zeta CA", "https://zeta.example:8443/acme/dir");
    // Added entries sort after the built-ins by name, ignoring case, so "alpha CA" lands at index
    // 2 before "Zeta CA". Server is the URL's host without its port, keeping the brackets of an
    // IPv6 literal.
    server.AddDirectory("alpha CA", "https://[::1]:14000/dir", /*makeDefault=*/true);
    const auto all = Directories(services());
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].name, "alpha CA");  // added ones by name, case aside
    EXPECT_EQ(all[2].server, "[::1]");
    EXPECT_EQ(all[3].server, "zeta.example");
    EXPECT_EQ(DefaultName(services()), "alpha CA");

    struct Refused {
        const char* name;
        const char* url;
        HRESULT code;
    };
    // Refused cases are a name clash that differs only in case, an empty name, a line break, a
    // scheme other than https, a space in the URL, and a URL with no host.
    const Refused refused[] = {
        {"ALPHA ca", "https://other.example/dir", WBEM_E_INVALID_PARAMETER},  // name in use
        {"", "https://other.example/dir", WBEM_E_INVALID_PARAMETER},
        {"line\nbreak", "https://other.example/dir", WBEM_E_INVALID_PARAMETER},
        {"plain http", "http://other.example/dir", WBEM_E_INVALID_PARAMETER},
        {"local file", "file:///etc/shadow", WBEM_E_INVALID_PARAMETER},
        {"blank", "https://other.example/a dir", WBEM_E_INVALID_PARAMETER},
        {"no host", "https:///dir", WBEM_E_INVALID_PARAMETER},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureOf([&] { server.AddDirectory(c.name, c.url); }).code, c.code);
    }
    // Refused adds leave the list at four entries.
    EXPECT_EQ(Directories(services()).size(), 4u);

    // A built-in entry cannot be removed, and an unknown name is not found. Removing the added
    // default returns the default to "Let's Encrypt".
    EXPECT_EQ(FailureOf([&] { server.RemoveDirectory("Let's Encrypt"); }).code, WBEM_E_INVALID_OPERATION);
    EXPECT_EQ(FailureOf([&] { server.RemoveDirectory("nobody"); }).code, WBEM_E_NOT_FOUND);
    server.RemoveDirectory("alpha CA");
    EXPECT_EQ(Directories(services()).size(), 3u);
    EXPECT_EQ(DefaultName(services()), "Let's Encrypt");
}

// What the client prints is the remote authority's text: problem documents are read from it,
// bounded and without control characters, and a broken or missing one is no problem document.
TEST(AcmeClientOutput, ProblemDocumentsAndTheOrder) {
    const std::string output =
        "uacme: polling order status at https://ca.example/order/7\n"
        "uacme: the server reported the following error:\n"
        "{\n    \"type\": \"urn:ietf:params:acme:error:rejectedIdentifier\",\n"
        "    \"detail\": \"name \\\"x{y}\\\" refused\\u0007\",\n    \"status\": 400\n}\n"
        "uacme: failed to finalize order\n";
    const provider::AcmeClientOutput read = provider::ParseAcmeClientOutput(output);
    ASSERT_TRUE(read.problem.has_value());
    EXPECT_EQ(read.problem->type, "urn:ietf:params:acme:error:rejectedIdentifier");
    EXPECT_EQ(read.problem->detail, "name \"x{y}\" refused ");
    EXPECT_EQ(read.problem->status, 400u);
    EXPECT_EQ(read.orderUrl, "https://ca.example/order/7");
    EXPECT_EQ(read.lastMessage, "failed to finalize order");
    EXPECT_FALSE(provider::IsHeldForAction(*read.problem));

    // With no top-level detail, the first subproblem's detail is used, and a missing status reads
    // as 0.
    const auto sub = provider::ParseAcmeClientOutput(
        "uacme: the server reported the following error:\n{\"type\":\"urn:ietf:params:acme:error:userActionRequired\","
        "\"subproblems\":[{\"detail\":\"accept the new terms\"}]}\n");
    ASSERT_TRUE(sub.problem.has_value());
    EXPECT_EQ(sub.problem->detail, "accept the new terms");
    EXPECT_EQ(sub.problem->status, 0u);
    EXPECT_TRUE(provider::IsHeldForAction(*sub.problem));
    // Only these exact urn:ietf:params:acme:error: types count as held; the same suffix under
    // another namespace does not.
    EXPECT_TRUE(provider::IsHeldForAction({"urn:ietf:params:acme:error:externalAccountRequired", "", 403}));
    EXPECT_FALSE(provider::IsHeldForAction({"urn:example:userActionRequired", "", 403}));
    // This plain text line, with no problem document, still yields a held problem.
    const auto external = provider::ParseAcmeClientOutput(
        "uacme: this ACME server requires external credentials, please supply them with -e KEYID:KEY\n");
    ASSERT_TRUE(external.problem.has_value());
    EXPECT_TRUE(provider::IsHeldForAction(*external.problem));

    // Truncated JSON, text that is not JSON, and 200000 nested braces all yield no problem
    // document.
    for (const std::string& broken : {std::string("uacme: the server reported the following error:\n{\"type\": \"x\""),
                                     std::string("uacme: the server reported the following error:\nnot json\n"),
                                     std::string("uacme: the server reported the following error:\n") +
                                         std::string(200000, '{')}) {
        EXPECT_FALSE(provider::ParseAcmeClientOutput(broken).problem.has_value());
    }
}

TEST(AcmeChallenges, ServedUnlessTheRepositoriesTakeThePlace) {
    // Challenges are not served with an empty prefix or with a prefix at or under /.well-known. A
    // prefix that only starts with the same letters, such as /.well-knownish, still allows them.
    const std::pair<const char*, bool> cases[] = {
        {"/svn", true}, {"/.well-knownish", true}, {"", false}, {"/.well-known", false}, {"/.well-known/x", false},
    };
    for (const auto& [prefix, served] : cases) {
        SCOPED_TRACE(prefix);
        provider::WebSettings settings;
        settings.urlPrefix = prefix;
        EXPECT_EQ(provider::ServesAcmeChallenges(settings), served);
    }
}

class AcmeOrders : public testing::Test {
protected:
    testing_support::TempRoot temp_;
};

TEST_F(AcmeOrders, AnIssuedCertificateWaitsUntilImportedWithTheServersKey) {
    testing_support::AcmeTestAuthority authority(temp_.path() / "authority");
    REQUIRE_ACME_TEST_AUTHORITY(authority);
    // Points the provider at the authority's client program for as long as this object lives.
    testing_support::ScopedEnv client("TESSARO_ACME_CLIENT", authority.ClientProgram().string());
    AcmeProvider server;
    server.AddDirectory("Local", authority.DirectoryUrl());
    // An answer left behind by a client that was ended goes with the next order.
    const auto challenges = server.Root() / "www" / "acme-challenge";
    std::filesystem::create_directories(challenges);
    // Checked at the later is_empty test: the next order removes this leftover answer.
    WriteFile(challenges / "left-behind", "token.thumbprint");

    // The directory was added as "Local", so this lookup shows that directory names match
    // regardless of case.
    const wmi::Object out = server.Obtain("local", "svn.example.test", {"svn.example.test", "svn2.example.test"});
    // Disposition must be 3. If it is not, the error text and the authority's log are printed.
    ASSERT_EQ(out.Get("Disposition").GetUInt32(), 3u) << out.Get("ErrorText").Describe() << authority.Log();
    // RequestId carries the order's URL on the loopback authority.
    EXPECT_THAT(out.Get("RequestId").GetString(), HasSubstr("https://127.0.0.1:"));
    const std::string pem = out.Get("ReturnValue").GetString();
    EXPECT_THAT(pem, HasSubstr("BEGIN CERTIFICATE"));
    EXPECT_THAT(pem, testing::Not(HasSubstr("PRIVATE KEY")));

    // Nothing is installed yet; the key waits on the server and nowhere in the answer.
    EXPECT_TRUE(server.Information().IsNull());
    EXPECT_TRUE(std::filesystem::exists(server.TlsFolder() / "request.key"));
    EXPECT_TRUE(std::filesystem::is_empty(challenges));
    // Validate returns 0 for this certificate before it is installed.
    EXPECT_EQ(server.Validate(pem), 0u);
    server.Import(pem);
    const wmi::Object info = server.Information().GetObject();
    EXPECT_EQ(info.Get("IssuedTo").GetString(), "svn.example.test");
    EXPECT_THAT(info.Get("IssuedBy").GetString(), HasSubstr("Pebble"));
    EXPECT_THAT(info.Get("AlternativeDNSNames").GetStringArray(), testing::Contains("svn2.example.test"));
    // Import uses up request.key, so it is gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(server.TlsFolder() / "request.key"));

    // The account is made once per directory; a second order uses it, and work folders go.
    const wmi::Object again = server.Obtain("Local", "svn3.example.test");
    EXPECT_EQ(again.Get("Disposition").GetUInt32(), 3u) << again.Get("ErrorText").Describe();
    std::size_t entries = 0;
    // Only the accounts folder may remain under acme, and the folder's mode must be 0700.
    for (const auto& entry : std::filesystem::directory_iterator(server.Root() / "acme")) {
        EXPECT_EQ(entry.path().filename(), "accounts");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(ModeOf(server.Root() / "acme"), 0700u);
}

TEST_F(AcmeOrders, TheAuthoritysRefusalsBecomeDispositions) {
    testing_support::AcmeTestAuthority authority(temp_.path() / "authority");
    REQUIRE_ACME_TEST_AUTHORITY(authority);
    testing_support::AcmeTestAuthority::Options holding;
    holding.requireExternalAccount = true;
    // This second authority demands an external account, so orders against it are held.
    testing_support::AcmeTestAuthority held(temp_.path() / "held", holding);
    REQUIRE_ACME_TEST_AUTHORITY(held);
    testing_support::ScopedEnv client("TESSARO_ACME_CLIENT", authority.ClientProgram().string());
    AcmeProvider server;
    server.AddDirectory("Local", authority.DirectoryUrl());
    server.AddDirectory("Held", held.DirectoryUrl());

    // A name the authority refuses: its problem document gives the text and the status.
    const wmi::Object refused = server.Obtain("Local", "bad_name.example.test");
    // Disposition 2 carries the problem document's status, its text in ErrorText, and its type in
    // DispositionMessage, with no certificate.
    EXPECT_EQ(refused.Get("Disposition").GetUInt32(), 2u);
    EXPECT_EQ(refused.Get("Status").GetUInt32(), 400u);
    EXPECT_THAT(refused.Get("ErrorText").GetString(), HasSubstr("illegal character"));
    EXPECT_EQ(refused.Get("DispositionMessage").GetString(), "urn:ietf:params:acme:error:malformed");
    EXPECT_TRUE(refused.Get("ReturnValue").IsNull());

    {
        // The two authorities share no CA: the held one's orders run through its own client.
        testing_support::ScopedEnv heldClient("TESSARO_ACME_CLIENT", held.ClientProgram().string());
        // Disposition 5 names externalAccountRequired and has an empty RequestId and no
        // certificate.
        const wmi::Object waiting = server.Obtain("Held", "svn.example.test");
        EXPECT_EQ(waiting.Get("Disposition").GetUInt32(), 5u) << waiting.Get("ErrorText").Describe();
        EXPECT_THAT(waiting.Get("DispositionMessage").GetString(), HasSubstr("externalAccountRequired"));
        EXPECT_EQ(waiting.Get("RequestId").GetString(), "");
        EXPECT_TRUE(waiting.Get("ReturnValue").IsNull());
    }

    // No answer at all is a failure of the call, with the client's words.
    server.AddDirectory("Missing", authority.DirectoryUrl() + "-missing");
    const Failure missing = FailureOf([&] { server.Obtain("Missing", "svn.example.test"); });
    EXPECT_EQ(missing.code, WBEM_E_FAILED);
    EXPECT_THAT(missing.description, HasSubstr("-missing"));
    // A directory name that was never added is not found.
    EXPECT_EQ(FailureOf([&] { server.Obtain("Unknown", "svn.example.test"); }).code, WBEM_E_NOT_FOUND);
    // None of these outcomes installed a certificate.
    EXPECT_TRUE(server.Information().IsNull());
}

// The authority really fetches the answer of its HTTP-01 challenge from the server's own web
// server, which serves it without a password.
TEST_F(AcmeOrders, TheAuthorityFetchesTheChallengeAnswerFromTheWebServer) {
    // One free port serves as both the authority's HTTP-01 port and the web server's port.
    const std::uint16_t port = testing_support::FreeLoopbackPort();
    testing_support::AcmeTestAuthority::Options validating;
    // With alwaysValid false, the authority really fetches the challenge answer instead of
    // accepting the order unchecked.
    validating.alwaysValid = false;
    validating.httpChallengePort = port;
    testing_support::AcmeTestAuthority authority(temp_.path() / "authority", validating);
    REQUIRE_ACME_TEST_AUTHORITY(authority);
    testing_support::ScopedEnv client("TESSARO_ACME_CLIENT", authority.ClientProgram().string());
    AcmeProvider server;
    // The web server's workers run as an ordinary account when the tests run as root.
    std::filesystem::permissions(server.Root().parent_path(),
                                 std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    server.AddDirectory("Local", authority.DirectoryUrl());
    wmi::Object network = server.In(kWebServer, "SetNetworkOptions");
    // Plain HTTP on the chosen port, because the authority fetches HTTP-01 answers over HTTP.
    network.Put("UseSecureConnection", Value::Boolean(false));
    network.Put("Port", Value::UInt32(port));
    server.CallServer("SetNetworkOptions", network);
    server.Services().ExecMethod(kWebServer, "StartService", std::nullopt, {});
    // The destructor runs on every exit from the test, including a failed ASSERT. It stops the
    // service, ignoring errors, and then sends SIGKILL to any positive pid read from
    // run/httpd.pid.
    struct StopWebServer {
        AcmeProvider& server;
        ~StopWebServer() {
            try {
                server.Services().ExecMethod(kWebServer, "StopService", std::nullopt, {});
            } catch (const std::exception&) {
            }
            std::ifstream in(server.Root() / "run" / "httpd.pid");
            if (pid_t pid = 0; in >> pid && pid > 0) ::kill(pid, SIGKILL);
        }
    } stop{server};

    const wmi::Object out = server.Obtain("Local", "localhost");
    ASSERT_EQ(out.Get("Disposition").GetUInt32(), 3u) << out.Get("ErrorText").Describe() << authority.Log();
    // The log shows the authority requested the challenge path.
    EXPECT_THAT(authority.Log(), HasSubstr("/.well-known/acme-challenge/"));
    // The answers are gone once the challenge is done.
    EXPECT_TRUE(std::filesystem::is_empty(server.Root() / "www" / "acme-challenge"));
    server.Import(out.Get("ReturnValue").GetString());
    EXPECT_EQ(server.Information().GetObject().Get("IssuedTo").GetString(), "localhost");

    // Repositories served at the top of the site leave the challenge no place: refused before
    // any order, and the web server still runs.
    wmi::Object prefix = server.In(kWebServer, "SetRepositoriesURLPrefix");
    // A prefix of "/" puts the repositories at the top of the site. The next Obtain is refused
    // with WBEM_E_INVALID_OPERATION, and the port still answers afterwards.
    prefix.Put("RepositoriesURLPrefix", Value::String("/"));
    server.CallServer("SetRepositoriesURLPrefix", prefix);
    EXPECT_EQ(FailureOf([&] { server.Obtain("Local", "localhost"); }).code, WBEM_E_INVALID_OPERATION);
    EXPECT_TRUE(testing_support::LoopbackPortAnswers(port));
}

} // namespace
} // namespace provider_test
