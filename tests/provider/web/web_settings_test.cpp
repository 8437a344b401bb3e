// The web service's settings through the provider in this process: defaults of a fresh root,
// round trip and survival across a provider restart, and bad input that must change nothing.

#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "provider/web/httpd_config.h"
#include "provider/web/web_settings.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::CallFailure;
using wmi::Object;
using wmi::Value;

// Object path of the single web service instance that every call in these tests addresses.
constexpr char kWeb[] = "Tessaro_Service.Name=\"TessaroServer\"";

// Reads the whole file; a missing file yields an empty string.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Fixture that runs the provider inside this process on a temporary root. It reopens the provider
// on the same root to check what survives a restart.
class WebSettings : public testing::Test {
protected:
    WebSettings() { Open(); }

    // services_ is dropped before server_ because it was connected through the provider that
    // server_ owns.
    void Open() {
        services_.reset();
        server_.reset();
        provider::ProviderOptions options;
        options.root = root();
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
    }
    fs::path root() const { return temp_.path() / "root"; }

    Object In(const std::string& method) {
        return services_->GetClass("Tessaro_Service")->GetMethod(method).SpawnInParameters();
    }
    // The fill callback is optional, so a method can be called with default inputs. The output
    // object is returned, and a refused call throws CallFailure.
    Object Call(const std::string& method, const std::function<void(Object&)>& fill = {}) {
        Object in = In(method);
        if (fill) fill(in);
        return services_->ExecMethod(kWeb, method, in, {});
    }
    // Fetched again on each call, so comparisons see the provider's current state.
    Object Web() { return services_->GetInstance(kWeb); }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
};

TEST_F(WebSettings, FreshRootHasSensibleDefaults) {
    const Object web = Web();
    EXPECT_EQ(web.Get("ServerName").GetString(), provider::HostName());
    EXPECT_FALSE(web.Get("UseCustomServerName").GetBoolean());
    EXPECT_FALSE(web.Get("UseSecureConnection").GetBoolean());
    const std::uint32_t port = web.Get("UnsecurePort").GetUInt32();
    if (::geteuid() == 0) {
        EXPECT_EQ(port, 80u);
        EXPECT_EQ(web.Get("URL").GetString(), "http://" + provider::HostName() + "/svn");
    } else {
        EXPECT_GE(port, 1024u);
        EXPECT_EQ(web.Get("URL").GetString(), "http://" + provider::HostName() + ":" + std::to_string(port) + "/svn");
    }
    // The secure port default never collides with the plain one.
    EXPECT_NE(web.Get("SecurePort").GetUInt32(), port);
    EXPECT_EQ(web.Get("RepositoriesURLPrefix").GetString(), "/svn");
    // The repositories root is reported in Windows form, although it is stored under the temporary
    // root.
    EXPECT_EQ(web.Get("RepositoriesRoot").GetString(), "C:\\Repositories");
    EXPECT_EQ(web.Get("AuthType").GetUInt32(), 0u);
    EXPECT_TRUE(web.Get("ListenAllIPAddresses").GetBoolean());
    EXPECT_TRUE(web.Get("ListenIPAddressesArray").GetStringArray().empty());
    EXPECT_EQ(web.Get("SSLCompatibilityLevel").GetUInt32(), 0u);
    EXPECT_TRUE(web.Get("UseHTTPCompression").GetBoolean());
    EXPECT_TRUE(web.IsNull("DefaultBackupDir"));
    EXPECT_EQ(web.Get("ServiceState").GetUInt32(), 1u);
    EXPECT_EQ(web.Get("ExitCode").GetUInt32(), 0u);
    // All three services start out stopped and with start mode 3, which the services test calls
    // manual for the web server.
    EXPECT_EQ(web.Get("StartMode").GetUInt32(), 3u);

    const Object jobs = services_->GetInstance("Tessaro_JobService.Name=\"tsrojobsvc\"");
    EXPECT_EQ(jobs.Get("ServiceState").GetUInt32(), 1u);
    EXPECT_EQ(jobs.Get("StartMode").GetUInt32(), 3u);
    const Object halyx = services_->GetInstance("Tessaro_HalyxService.Name=\"halyxsvc\"");
    EXPECT_EQ(halyx.Get("StartMode").GetUInt32(), 3u);
    // There is exactly one Tessaro_Service instance, and any other name is refused.
    EXPECT_EQ(services_->EnumerateInstances("Tessaro_Service").size(), 1u);
    EXPECT_THROW(services_->GetInstance("Tessaro_Service.Name=\"other\""), CallFailure);
}

TEST_F(WebSettings, ChangesRoundTripAndSurviveAProviderRestart) {
    const std::string repositories = "C:\\Data\\Repos";
    // A missing folder with ForceCreate false gives ReturnValue 1 instead of a thrown error, and
    // neither the setting nor the disk changes.
    EXPECT_EQ(Call("SetRepositoriesRoot",
                   [&](Object& in) {
                       in.Put("RepositoriesRoot", Value::String(repositories));
                       in.Put("AdjustPermissions", Value::Boolean(false));
                       in.Put("ForceCreate", Value::Boolean(false));
                   })
                  .Get("ReturnValue")
                  .GetUInt32(),
              1u)
        << "a missing folder is not created without ForceCreate";
    EXPECT_FALSE(fs::exists(root() / "drive_c" / "Data"));
    EXPECT_EQ(Web().Get("RepositoriesRoot").GetString(), "C:\\Repositories");
    EXPECT_EQ(Call("SetRepositoriesRoot",
                   [&](Object& in) {
                       // Forward slashes, a lowercase drive and a trailing slash are accepted and
                       // normalized to "C:\Data\Repos" (checked below). ForceCreate makes the
                       // folder under root/drive_c.
                       in.Put("RepositoriesRoot", Value::String("c:/Data/Repos/"));
                       in.Put("AdjustPermissions", Value::Boolean(false));
                       in.Put("ForceCreate", Value::Boolean(true));
                   })
                  .Get("ReturnValue")
                  .GetUInt32(),
              0u);
    EXPECT_TRUE(fs::is_directory(root() / "drive_c" / "Data" / "Repos"));
    EXPECT_EQ(Call("SetDefaultBackupDir",
                   [](Object& in) {
                       in.Put("BackupDir", Value::String("C:\\Backups"));
                       in.Put("ForceCreate", Value::Boolean(true));
                   })
                  .Get("ReturnValue")
                  .GetUInt32(),
              0u);
    Call("SetServerName", [](Object& in) {
        in.Put("UseCustom", Value::Boolean(true));
        in.Put("CustomServerName", Value::String("svn.example.test"));
    });
    Call("SetNetworkOptions", [](Object& in) {
        in.Put("UseSecureConnection", Value::Boolean(false));
        in.Put("Port", Value::UInt32(8081));
        in.Put("ListenIPAddressesArray", Value::StringArray({"127.0.0.1", "::1", "127.0.0.1"}));
    });
    // The trailing slash is removed, leaving "/code/svn".
    Call("SetRepositoriesURLPrefix", [](Object& in) { in.Put("RepositoriesURLPrefix", Value::String("/code/svn/")); });
    Call("SetAuthenticationOptions", [](Object& in) {
        // AuthType 1 selects the system-accounts provider, "AuthBasicProvider tessaro-system" in
        // the configuration below.
        in.Put("AuthType", Value::UInt32(1));
        in.Put("WindowsBasic", Value::Boolean(true));
        in.Put("WindowsIntegrated", Value::Boolean(false));
        in.Put("UseUPNFormat", Value::Boolean(true));
    });
    Call("SetLoggingOptions", [](Object& in) {
        in.Put("EnableAccessLogging", Value::Boolean(false));
        in.Put("EnableOperationalLogging", Value::Boolean(true));
    });
    Call("SetPerformanceOptions", [](Object& in) {
        // The cache size turns up in the configuration multiplied by 1024: 64 becomes
        // "SVNInMemoryCacheSize 65536".
        in.Put("SvnCacheSize", Value::UInt32(64));
        in.Put("UseHTTPCompression", Value::Boolean(false));
    });
    Call("SetSSLOptions", [](Object& in) { in.Put("SSLCompatibilityLevel", Value::UInt32(2)); });
    Call("SetWebInterfaceOptions", [](Object& in) { in.Put("RedirectFromLegacyWebInterface", Value::Boolean(true)); });

    // The whole instance is compared before and after a new provider opens the same root, so every
    // property must come back from disk.
    const Object before = Web();
    Open();
    const Object after = Web();
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.Get("RepositoriesRoot").GetString(), "C:\\Data\\Repos");
    // Comes from AdjustPermissions false in the successful SetRepositoriesRoot call.
    EXPECT_FALSE(after.Get("AdjustRepositoriesRootPermissions").GetBoolean());
    EXPECT_EQ(after.Get("DefaultBackupDir").GetString(), "C:\\Backups");
    EXPECT_EQ(after.Get("ServerName").GetString(), "svn.example.test");
    EXPECT_EQ(after.Get("CustomServerName").GetString(), "svn.example.test");
    EXPECT_EQ(after.Get("UnsecurePort").GetUInt32(), 8081u);
    EXPECT_FALSE(after.Get("ListenAllIPAddresses").GetBoolean());
    EXPECT_EQ(after.Get("ListenIPAddressesArray").GetStringArray(), (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(after.Get("RepositoriesURLPrefix").GetString(), "/code/svn");
    // The URL is built from the custom name, the non-default port and the trimmed prefix.
    EXPECT_EQ(after.Get("URL").GetString(), "http://svn.example.test:8081/code/svn");
    EXPECT_EQ(after.Get("AuthType").GetUInt32(), 1u);
    EXPECT_TRUE(after.Get("UseUPNFormat").GetBoolean());
    EXPECT_FALSE(after.Get("AccessLoggingEnabled").GetBoolean());
    EXPECT_TRUE(after.Get("OperationalLoggingEnabled").GetBoolean());
    EXPECT_EQ(after.Get("SvnCacheSize").GetUInt32(), 64u);
    EXPECT_FALSE(after.Get("UseHTTPCompression").GetBoolean());
    EXPECT_EQ(after.Get("SSLCompatibilityLevel").GetUInt32(), 2u);
    EXPECT_TRUE(after.Get("RedirectFromLegacyWebInterface").GetBoolean());

    // Repository URLs follow the settings.
    Object create = services_->GetClass("Tessaro_Repository")->GetMethod("Create").SpawnInParameters();
    create.Put("Name", Value::String("alpha"));
    services_->ExecMethod("Tessaro_Repository", "Create", create, {});
    // New repositories go into the changed root, and their URLs follow the same name, port and
    // prefix.
    EXPECT_TRUE(fs::is_directory(root() / "drive_c" / "Data" / "Repos" / "alpha"));
    EXPECT_EQ(services_->GetInstance("Tessaro_Repository.Name=\"alpha\"").Get("URL").GetString(),
              "http://svn.example.test:8081/code/svn/alpha");

    // The generated configuration serves what the settings say, and always with the
    // authorization file and short-circuit path checks.
    const std::string config = ReadFile(provider::WebFiles(provider::Layout(root())).config);
    // Each listed address gets its own Listen line, with the IPv6 one in brackets.
    for (const std::string& expected :
         {std::string("Listen 127.0.0.1:8081"), std::string("Listen [::1]:8081"), std::string("<Location /code/svn>"),
          "SVNParentPath \"" + (root() / "drive_c" / "Data" / "Repos").string() + "\"",
          std::string("SVNPathAuthz short_circuit"),
          "AuthzSVNAccessFile \"" + (root() / "conf" / "authz").string() + "\"", std::string("AuthBasicProvider tessaro-system"),
          std::string("SVNInMemoryCacheSize 65536"), std::string("svnoperations env=SVN-ACTION")}) {
        EXPECT_NE(config.find(expected), std::string::npos) << expected << "\n" << config;
    }
    // Compression was switched off, so no DEFLATE filter is generated.
    EXPECT_EQ(config.find("DEFLATE"), std::string::npos);

    // Without an address list the server listens on every address; the list is kept.
    Call("SetNetworkOptions", [](Object& in) {
        in.Put("UseSecureConnection", Value::Boolean(false));
        in.Put("Port", Value::UInt32(8081));
    });
    EXPECT_TRUE(Web().Get("ListenAllIPAddresses").GetBoolean());
    EXPECT_EQ(Web().Get("ListenIPAddressesArray").GetStringArray(), (std::vector<std::string>{"127.0.0.1", "::1"}));
    // Listening on every address writes a bare "Listen 8081"; the trailing newline rules out an
    // address or longer port on the line.
    EXPECT_NE(ReadFile(provider::WebFiles(provider::Layout(root())).config).find("Listen 8081\n"), std::string::npos);

    // Without a custom name the host name comes back.
    Call("SetServerName", [](Object& in) { in.Put("UseCustom", Value::Boolean(false)); });
    EXPECT_EQ(Web().Get("ServerName").GetString(), provider::HostName());
    EXPECT_FALSE(Web().Get("UseCustomServerName").GetBoolean());
}

TEST_F(WebSettings, BadInputIsRefusedAndChangesNothing) {
    // plain.txt is the file the "root is a file" case points at, as C:\plain.txt.
    fs::create_directories(root() / "drive_c" / "afile.d");
    std::ofstream(root() / "drive_c" / "plain.txt") << "x";
    // Addresses are put only when given, so cases with an empty list leave the parameter out and
    // mean every address.
    const auto network = [](std::uint32_t port, std::vector<std::string> addresses) {
        return [=](Object& in) {
            in.Put("UseSecureConnection", Value::Boolean(false));
            in.Put("Port", Value::UInt32(port));
            if (!addresses.empty()) in.Put("ListenIPAddressesArray", Value::StringArray(addresses));
        };
    };
    // Every root case asks for permission changes and folder creation, so a refusal cannot come
    // from a missing folder alone.
    const auto repositoriesRoot = [](std::string path) {
        return [=](Object& in) {
            in.Put("RepositoriesRoot", Value::String(path));
            in.Put("AdjustPermissions", Value::Boolean(true));
            in.Put("ForceCreate", Value::Boolean(true));
        };
    };
    // Helpers that build a fill callback setting one named parameter.
    const auto text = [](const char* name, std::string value) {
        return [=](Object& in) { in.Put(name, Value::String(value)); };
    };
    const auto number = [](const char* name, std::uint32_t value) {
        return [=](Object& in) { in.Put(name, Value::UInt32(value)); };
    };
    // Another program listens on this port.
    const int busy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in busyAddress{};
    busyAddress.sin_family = AF_INET;
    busyAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t busyLength = sizeof busyAddress;
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&busyAddress), sizeof busyAddress), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&busyAddress), &busyLength), 0);
    const std::uint32_t busyPort = ntohs(busyAddress.sin_port);
    struct Case {
        const char* what;
        const char* method;
        std::function<void(Object&)> fill;
    };
    const Case cases[] = {
        {"port 0", "SetNetworkOptions", network(0, {})},
        {"port 70000", "SetNetworkOptions", network(70000, {})},
        {"address not on this machine", "SetNetworkOptions", network(8082, {"127.0.0.1", "192.0.2.77"})},
        {"not an address", "SetNetworkOptions", network(8082, {"localhost"})},
        {"port in use by another program", "SetNetworkOptions", network(busyPort, {})},
        {"HTTPS without a certificate", "SetNetworkOptions",
         [](Object& in) {
             in.Put("UseSecureConnection", Value::Boolean(true));
             in.Put("Port", Value::UInt32(8443));
         }},
        {"relative root", "SetRepositoriesRoot", repositoriesRoot("Repos\\elsewhere")},
        {"network root", "SetRepositoriesRoot", repositoriesRoot("\\\\server\\share\\repos")},
        {"unmapped drive", "SetRepositoriesRoot", repositoriesRoot("Q:\\Repos")},
        {"root is a file", "SetRepositoriesRoot", repositoriesRoot("C:\\plain.txt")},
        {"root with a control character", "SetRepositoriesRoot", repositoriesRoot("C:\\Re\npos")},
        {"root with a quote", "SetRepositoriesRoot", repositoriesRoot("C:\\Re\"pos")},
        {"backup folder on a network path", "SetDefaultBackupDir", text("BackupDir", "\\\\server\\backups")},
        {"prefix climbing", "SetRepositoriesURLPrefix", text("RepositoriesURLPrefix", "/svn/../etc")},
        {"prefix with a blank", "SetRepositoriesURLPrefix", text("RepositoriesURLPrefix", "/my svn")},
        {"prefix without slash", "SetRepositoriesURLPrefix", text("RepositoriesURLPrefix", "svn")},
        {"cache too small", "SetPerformanceOptions", number("SvnCacheSize", 15)},
        {"TLS level 3", "SetSSLOptions", number("SSLCompatibilityLevel", 3)},
        {"authentication type 2", "SetAuthenticationOptions", number("AuthType", 2)},
        {"server name with a blank", "SetServerName",
         [](Object& in) {
             in.Put("UseCustom", Value::Boolean(true));
             in.Put("CustomServerName", Value::String("my server"));
         }},
        {"server name injecting a directive", "SetServerName",
         [](Object& in) {
             in.Put("UseCustom", Value::Boolean(true));
             in.Put("CustomServerName", Value::String("a\nListen 9"));
         }},
        {"custom name missing", "SetServerName", [](Object& in) { in.Put("UseCustom", Value::Boolean(true)); }},
    };
    // A first valid change writes the configuration file that bad input must leave alone.
    Call("SetLoggingOptions", [](Object& in) {
        in.Put("EnableAccessLogging", Value::Boolean(true));
        in.Put("EnableOperationalLogging", Value::Boolean(true));
    });
    const fs::path config = provider::WebFiles(provider::Layout(root())).config;
    const std::string configBefore = ReadFile(config);
    ASSERT_FALSE(configBefore.empty());
    const Object before = Web();
    // Each case must throw CallFailure carrying an error object with a description. Afterwards the
    // instance and the configuration bytes must match the snapshot. Acceptance is recorded as a
    // failure, and any other exception escapes and fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Call(c.method, c.fill);
            ADD_FAILURE() << "accepted";
        } catch (const CallFailure& failure) {
            ASSERT_TRUE(failure.ErrorObject());
            EXPECT_FALSE(failure.ErrorObject()->Get("Description").GetString().empty());
        }
        EXPECT_EQ(Web(), before);
        EXPECT_EQ(ReadFile(config), configBefore);
    }
    // The control-character root was refused despite ForceCreate, so no such folder was made.
    EXPECT_FALSE(fs::exists(root() / "drive_c" / "Re\npos"));
    ::close(busy);
}

} // namespace
} // namespace provider_test
