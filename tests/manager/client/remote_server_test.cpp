/*
 * Checks how a RemoteServer session is opened. It covers which server versions are accepted and
 * which feature set and format numbers each implies, how the server name becomes a namespace path,
 * and which names are refused before connecting. It also covers how class caches load lazily and
 * how missing-provider failures become ServerNotInstalledException. Most cases run against
 * ScriptedServer, which reports a chosen version and records connects and calls.
 * FailingSingletonLocator wraps the fake locator so that only the version read fails, and the last
 * tests use the real locator on an empty root or with an in-process server.
 */
#include "manager/client/remote_server.h"

#include "manager/client/exception.h"
#include "platform/base/win32_error.h"
#include "session_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using session_test::Catch;
using session_test::MessageOf;
using session_test::ScriptedServer;

namespace {

namespace wmi = platform::wmi;

// Every class cache of a session with the class it must load.
struct CacheCase {
    // Pointer to the RemoteServer accessor that returns the cache, so one table drives every
    // check.
    WMIClassCache& (RemoteServer::*cache)();
    const char* className;
};

// Each accessor paired with the class name it must load; a new cache accessor needs a row here to
// be covered by both cache tests.
const CacheCase kCaches[] = {
    {&RemoteServer::GetUserClass, "Tessaro_User"},
    {&RemoteServer::GetGroupClass, "Tessaro_Group"},
    {&RemoteServer::GetEveryoneClass, "Tessaro_Everyone"},
    {&RemoteServer::GetWindowsAccountClass, "Tessaro_WindowsAccount"},
    {&RemoteServer::GetPermissionEntryClass, "Tessaro_PermissionEntry"},
    {&RemoteServer::GetRepositoryEntryClass, "Tessaro_RepositoryEntry"},
    {&RemoteServer::GetRepositoryClass, "Tessaro_Repository"},
    {&RemoteServer::GetServiceClass, "Tessaro_Service"},
    {&RemoteServer::GetHalyxServiceClass, "Tessaro_HalyxService"},
    {&RemoteServer::GetSecurityDescriptorClass, "Tessaro_SecurityDescriptor"},
    {&RemoteServer::GetActivityClass, "Tessaro_Activity"},
    {&RemoteServer::GetJobServiceClass, "Tessaro_JobService"},
    {&RemoteServer::GetJobClass, "Tessaro_Job"},
    {&RemoteServer::GetBackupJobClass, "Tessaro_BackupJob"},
    {&RemoteServer::GetFullBackupPolicyClass, "Tessaro_FullBackupPolicy"},
    {&RemoteServer::GetIncrementalBackupPolicyClass, "Tessaro_IncrementalBackupPolicy"},
    {&RemoteServer::GetBackupJobScheduleClass, "Tessaro_BackupJobSchedule"},
    {&RemoteServer::GetVerifyJobClass, "Tessaro_VerifyJob"},
    {&RemoteServer::GetVerifyJobScheduleClass, "Tessaro_VerifyJobSchedule"},
    {&RemoteServer::GetRepositoryBackupClass, "Tessaro_RepositoryBackup"},
    {&RemoteServer::GetHalyxWinNTAuthOptionsClass, "Tessaro_HalyxWinNTAuthOptions"},
    {&RemoteServer::GetHalyxSchannelAuthOptionsClass, "Tessaro_HalyxSchannelAuthOptions"},
    {&RemoteServer::GetCertificateClass, "Tessaro_Certificate"},
    {&RemoteServer::GetCredentialClass, "Tessaro_Credential"},
};

// Loads every class cache and checks it holds its own class.
void ExpectEveryCacheLoads(RemoteServer& server) {
    for (const CacheCase& entry : kCaches) {
        // Calls the accessor through the member pointer on this server.
        WMIClassCache& cache = (server.*entry.cache)();
        EXPECT_EQ(cache.GetClassName(), entry.className);
        // GetClass forces the load, so IsLoaded is checked only after it.
        EXPECT_EQ(cache.GetClass().GetClassName(), entry.className);
        EXPECT_TRUE(cache.IsLoaded());
    }
}

// Features 0 to count-1 set and no others.
ServerFeatures FirstFeatures(std::size_t count) {
    ServerFeatures features;
    // For example, a count of 3 sets bits 0, 1 and 2, matching how the version cases expect
    // features to accumulate as a prefix.
    for (std::size_t index = 0; index < count; ++index) features.set(index);
    return features;
}

// Expected refusal texts, matched word for word.
constexpr const char* kTooNew3100 =
    "You are connecting to Tessaro Server 3.10.0. Tessaro Server Manager 3.9.1 can manage Tessaro Server 3.9 or older.";
constexpr const char* kTooOld349 =
    "You are connecting to an unsupported version of Tessaro Server. Your version of Tessaro Server Manager only "
    "supports remote administration of Tessaro Server versions 3.5 and newer, while you are trying to connect to "
    "version 3.4.9. Please consider upgrading the remote Tessaro Server instance to a newer version.";

TEST(RemoteServerVersion, GatesAndDerivesFeaturesAndFormats) {
    struct Case {
        const char* version;
        const char* refusal; // null when the version is accepted
        std::size_t features;
        std::int32_t fsfs;
        std::int32_t halyx;
    };
    // Features accumulate as a prefix: 3.5 has none, 3.6 the first 9, 3.7 14, 3.8 20 and 3.9 all
    // 21, and both format numbers rise only at 3.9. Groups compare numerically, so 3.10 is newer
    // than 3.9 and refused, as is 3.4.9 for being below 3.5. '3..9.4' reads at the 3.9 level, and
    // five groups are a parse error.
    const Case cases[] = {
        {"3.5.0.0", nullptr, 0, 7, 107},
        {"3.5.99.99", nullptr, 0, 7, 107},
        {"3.6", nullptr, 9, 7, 107},
        {"3.7.0.5", nullptr, 14, 7, 107},
        {"3.8.2", nullptr, 20, 7, 107},
        {"3.9", nullptr, 21, 8, 108},
        {"3..9.4", nullptr, 21, 8, 108},
        {"3.9.99.99", nullptr, 21, 8, 108},
        {"3.10.0", kTooNew3100, 0, 0, 0},
        {"4", "You are connecting to Tessaro Server 4. Tessaro Server Manager 3.9.1 can manage Tessaro Server 3.9 or older.",
         0, 0, 0},
        {"3.4.9", kTooOld349, 0, 0, 0},
        {"3.6.1.2.5", "Cannot parse version string '3.6.1.2.5'. Number of groups exceeds 4.", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ScriptedServer scripted(c.version);
        // A refused version is raised from the constructor itself, so no server object is made.
        if (c.refusal) {
            const SimpleException refused =
                Catch<SimpleException>([] { RemoteServer server(""); }, SimpleException::FromText(""));
            EXPECT_EQ(refused.GetMessage(), c.refusal);
            continue;
        }
        RemoteServer server("");
        // The version string is kept exactly as the server sent it.
        EXPECT_EQ(server.GetVersionString(), c.version);
        EXPECT_EQ(server.GetFeatures(), FirstFeatures(c.features));
        // Each single-feature query must agree with the bitset.
        for (std::size_t index = 0; index < kServerFeatureCount; ++index) {
            EXPECT_EQ(server.HasFeature(static_cast<ServerFeature>(index)), index < c.features) << index;
        }
        EXPECT_EQ(server.GetLatestFsfsFormat(), c.fsfs);
        EXPECT_EQ(server.GetLatestHalyxFormat(), c.halyx);
    }
}

TEST(RemoteServerVersion, FirstVersionsNameTheGate) {
    // The first version a refusal names must be the one whose server gains the feature.
    for (std::size_t index = 0; index < kServerFeatureCount; ++index) {
        const auto feature = static_cast<ServerFeature>(index);
        const Version first = ServerFeatureFirstVersion(feature);
        EXPECT_TRUE(FeaturesForVersion(first).test(index)) << ServerFeatureName(feature);
        EXPECT_FALSE(FeaturesForVersion(Version{first.Major, first.Minor - 1, 99, 99}).test(index))
            << ServerFeatureName(feature);
    }
    EXPECT_STREQ(ServerFeatureName(ServerFeature::RepositoryCompression), "RepositoryCompression");
    EXPECT_EQ(ServerFeatureFirstVersion(ServerFeature::CertificateValidityDays), (Version{3, 8, 0, 0}));

    ScriptedServer scripted("3.9");
    RemoteServer server("");
    const ComException outside =
        Catch<ComException>([&] { server.HasFeature(static_cast<ServerFeature>(21)); }, ComException(S_OK));
    EXPECT_EQ(outside.GetHResult(), E_INVALIDARG);
    // -1 cast to the enumeration is refused the same way.
    EXPECT_EQ(Catch<ComException>([] { ServerFeatureFirstVersion(static_cast<ServerFeature>(-1)); }, ComException(S_OK))
                  .GetHResult(),
              E_INVALIDARG);
}

TEST(RemoteServerSession, ConnectsToTheRootPathOfTheNameAsGiven) {
    struct Case {
        const char* name;
        const char* rootPath;
    };
    // An empty name and '.' both mean the local computer; any other name is used as given, with
    // its case kept.
    const Case cases[] = {
        {"", "\\\\.\\root"},
        {"server1", "\\\\server1\\root"},
        {"Build-01.example.org", "\\\\Build-01.example.org\\root"},
        {".", "\\\\.\\root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer scripted("3.9.1");
        RemoteServer server(c.name);
        EXPECT_EQ(server.GetServerName(), c.name);
        EXPECT_EQ(server.GetRootPath(), c.rootPath);
        ASSERT_EQ(scripted.provider.connectPaths.size(), 1u);
        // The session connects to the namespace one level below the root path and asks for
        // delegation-level impersonation.
        EXPECT_EQ(scripted.provider.connectPaths[0], std::string(c.rootPath) + "\\Tessaro");
        EXPECT_EQ(scripted.provider.connectLevels[0], wmi::RPC_C_IMP_LEVEL_DELEGATE);
        // Only the delegation probe and the version were asked for: no class is loaded yet.
        EXPECT_EQ(scripted.provider.calls,
                  (std::vector<std::string>{"GetClass __SystemClass", "GetInstance Tessaro_VersionInfo=@"}));
        EXPECT_EQ(server.GetConnection().GetNamespacePath(), std::string(c.rootPath) + "\\Tessaro");
    }
}

TEST(RemoteServerSession, RefusesANameThatIsNoHostNameBeforeConnecting) {
    // A name with an option-like prefix, a space, a tab, a trailing space, or backslashes that
    // would point at another namespace is refused.
    for (const char* name : {"-oProxyCommand=sh", "a b", "host\\root\\Other", "tab\there", "host "}) {
        SCOPED_TRACE(name);
        ScriptedServer scripted;
        const ComException refused = Catch<ComException>([&] { RemoteServer server(name); }, ComException(S_OK));
        EXPECT_EQ(refused.GetHResult(), E_INVALIDARG);
        // The refusal comes before any connection or call, yet its context still names the path
        // that would have been used.
        EXPECT_EQ(refused.GetContext(), "Cannot connect to WMI namespace '\\\\" + std::string(name) + "\\root\\Tessaro'");
        EXPECT_TRUE(scripted.provider.calls.empty());
        EXPECT_EQ(scripted.Connects(), 0u);
    }
}

TEST(RemoteServerSession, ClassCachesLoadTheirOwnClassOnFirstUse) {
    ScriptedServer scripted;
    RemoteServer server("server1");
    // Constructing the session loads nothing.
    for (const CacheCase& entry : kCaches) EXPECT_FALSE((server.*entry.cache)().IsLoaded()) << entry.className;
    ExpectEveryCacheLoads(server);
    // A second use does not ask again.
    const std::size_t calls = scripted.provider.calls.size();
    server.GetRepositoryClass().GetClass();
    EXPECT_EQ(scripted.provider.calls.size(), calls);

    // The account factory hands out the server's own cache objects, compared by address, so both
    // share one load.
    AccountObjectFactory& accounts = server.GetAccountObjectFactory();
    EXPECT_EQ(&accounts.GetUserClass(), &server.GetUserClass());
    EXPECT_EQ(&accounts.GetGroupClass(), &server.GetGroupClass());
    EXPECT_EQ(&accounts.GetEveryoneClass(), &server.GetEveryoneClass());
    EXPECT_EQ(&accounts.GetWindowsAccountClass(), &server.GetWindowsAccountClass());
    EXPECT_EQ(&accounts.GetPermissionEntryClass(), &server.GetPermissionEntryClass());
}

// Connections whose read of the version singleton fails with a given failure.
class FailingSingletonLocator final : public wmi::Locator {
public:
    // Keeps a fake locator over the given provider and the failure to raise.
    FailingSingletonLocator(wmi_fake::FakeProvider& provider, wmi::CallFailure failure)
        : inner_(provider), failure_(std::move(failure)) {}

    // Every connection is wrapped, so the version read fails whichever path is connected.
    std::shared_ptr<wmi::Services> ConnectServer(std::string_view path, const wmi::ConnectOptions& options) override {
        return std::make_shared<Services>(inner_.ConnectServer(path, options), failure_);
    }

private:
    class Services final : public wmi::Services {
    public:
        Services(std::shared_ptr<wmi::Services> inner, wmi::CallFailure failure)
            : inner_(std::move(inner)), failure_(std::move(failure)) {}
        std::string NamespacePath() const override { return inner_->NamespacePath(); }
        std::shared_ptr<const wmi::ClassDef> GetClass(std::string_view name) override { return inner_->GetClass(name); }
        // Any instance read throws the stored failure; at connection the only instance read is the
        // version singleton, and every other call goes to the inner connection.
        wmi::Object GetInstance(std::string_view) override { throw failure_; }
        std::vector<wmi::Object> EnumerateInstances(std::string_view name) override {
            return inner_->EnumerateInstances(name);
        }
        wmi::Object ExecMethod(std::string_view path, std::string_view method, const std::optional<wmi::Object>& in,
                               const wmi::CallContext& context) override {
            return inner_->ExecMethod(path, method, in, context);
        }
        std::shared_ptr<wmi::CallResult> ExecMethodAsync(std::string_view path, std::string_view method,
                                                         const std::optional<wmi::Object>& in,
                                                         const wmi::CallContext& context) override {
            return inner_->ExecMethodAsync(path, method, in, context);
        }

    private:
        std::shared_ptr<wmi::Services> inner_;
        wmi::CallFailure failure_;
    };

    wmi_fake::FakeLocator inner_;
    wmi::CallFailure failure_;
};

TEST(RemoteServerSession, AMissingProviderReadsAsNotInstalled) {
    constexpr const char* kLocal = "Tessaro Server is not installed on the local computer";
    constexpr const char* kHost = "Tessaro Server is not installed on the computer 'host7'";
    struct Case {
        const char* what;
        const char* name;
        std::function<void(ScriptedServer&)> arrange;
        const char* message;
    };
    // Connect failures for a missing namespace, class or object all read as not installed, and the
    // message names the computer unless the name is empty. An empty version stands for an absent
    // singleton.
    const Case cases[] = {
        {"namespace missing, local", "",
         [](ScriptedServer& s) { s.provider.connectFailures.push_back(WBEM_E_INVALID_NAMESPACE); }, kLocal},
        {"namespace missing, remote", "host7",
         [](ScriptedServer& s) { s.provider.connectFailures.push_back(WBEM_E_INVALID_NAMESPACE); }, kHost},
        {"class missing at connection", "host7",
         [](ScriptedServer& s) { s.provider.connectFailures.push_back(WBEM_E_INVALID_CLASS); }, kHost},
        {"not found at connection", "",
         [](ScriptedServer& s) { s.provider.connectFailures.push_back(WBEM_E_NOT_FOUND); }, kLocal},
        {"singleton absent", "host7", [](ScriptedServer& s) { s.SetVersion(""); }, kHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer scripted;
        c.arrange(scripted);
        // The exception keeps the name exactly as given, empty for the local computer.
        const auto missing = Catch<ServerNotInstalledException>([&] { RemoteServer server(c.name); },
                                                                ServerNotInstalledException("?"));
        EXPECT_EQ(missing.GetServerName(), c.name);
        EXPECT_EQ(missing.GetMessage(), c.message);
    }

    // Failures of the singleton read itself, mapped or passed on unchanged.
    struct ReadCase {
        wmi::CallFailure failure;
        bool notInstalled;
    };
    // Invalid class, invalid namespace and not found mean not installed, even with an extended
    // error attached; access denied and a general failure pass through with their code.
    const ReadCase reads[] = {
        {wmi::CallFailure(WBEM_E_INVALID_CLASS, "no such class"), true},
        {wmi::CallFailure(WBEM_E_INVALID_NAMESPACE, "no such namespace"), true},
        {wmi::CallFailure(WBEM_E_NOT_FOUND, "explained",
                          wmi_fake::ExtendedError("The version is gone.", "Gone", "", 0)),
         true},
        {wmi::CallFailure(WBEM_E_ACCESS_DENIED, "denied"), false},
        {wmi::CallFailure(WBEM_E_FAILED, "explained", wmi_fake::ExtendedError("Provider broke.", "Broke", "", 3)),
         false},
    };
    for (const ReadCase& read : reads) {
        SCOPED_TRACE(read.failure.Code());
        wmi_fake::FakeProvider provider;
        FailingSingletonLocator locator(provider, read.failure);
        // Installs the wrapping locator for this case only and clears it afterwards, so the next
        // case starts fresh.
        wmi::SetLocator(&locator);
        try {
            RemoteServer server("host7");
            ADD_FAILURE() << "connected";
        } catch (const ServerNotInstalledException& error) {
            EXPECT_TRUE(read.notInstalled);
            EXPECT_EQ(error.GetMessage(), kHost);
        } catch (const ComException& error) {
            EXPECT_FALSE(read.notInstalled);
            EXPECT_EQ(error.GetHResult(), read.failure.Code());
            // With an error object attached, the exception is a WMIClientException whose message
            // is the extended description.
            if (read.failure.ErrorObject()) {
                ASSERT_NE(dynamic_cast<const WMIClientException*>(&error), nullptr);
                EXPECT_EQ(error.GetMessage(), "Provider broke.");
            }
        }
        wmi::SetLocator(nullptr);
    }
}

TEST(RemoteServerSession, OtherConnectionFailuresPassUnchanged) {
    ScriptedServer scripted;
    // An unreachable server is not mapped: its code and the connect context pass unchanged.
    scripted.provider.connectFailures.push_back(HResultFromWin32(RPC_S_SERVER_UNAVAILABLE));
    const ComException failed = Catch<ComException>([] { RemoteServer server("host7"); }, ComException(S_OK));
    EXPECT_EQ(failed.GetHResult(), HResultFromWin32(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(failed.GetContext(), "Cannot connect to WMI namespace '\\\\host7\\root\\Tessaro'");
}

// The real locator on a root where nothing was installed: no provider state, no daemon to start.
TEST(RemoteServerRealProvider, UninitialisedLocalRootIsNotInstalled) {
    // The temporary root gives the real locator an empty state, and clearing the locator hook
    // makes RemoteServer use the real one.
    testing_support::TempRoot root;
    wmi::SetLocator(nullptr);
    EXPECT_EQ(MessageOf([] { RemoteServer server(""); }), "Tessaro Server is not installed on the local computer");
}

#ifdef TESSARO_HAVE_PROVIDER
TEST(RemoteServerRealProvider, ConnectsToTheLocalServerWithEveryFeature) {
    // An in-process server of the 3.9 line, so every feature is present and the formats are 8 and
    // 108.
    session_test::InProcessServer running;
    RemoteServer server("");
    EXPECT_TRUE(server.GetVersionString().starts_with("3.9.")) << server.GetVersionString();
    EXPECT_EQ(server.GetVersion().Major, 3);
    EXPECT_EQ(server.GetVersion().Minor, 9);
    EXPECT_TRUE(server.GetFeatures().all());
    EXPECT_EQ(server.GetLatestFsfsFormat(), 8);
    EXPECT_EQ(server.GetLatestHalyxFormat(), 108);
    ExpectEveryCacheLoads(server);

    // The same provider reached under a computer name.
    RemoteServer named("buildhost");
    EXPECT_EQ(named.GetRootPath(), "\\\\buildhost\\root");
    EXPECT_EQ(named.GetVersionString(), server.GetVersionString());
}

TEST(RemoteServerRealProvider, UninitialisedRootServedByTheProviderIsNotInstalled) {
    // The provider runs but reports itself not installed; both local and named sessions map that
    // to the not-installed message.
    session_test::InProcessServer uninstalled(/*installed=*/false);
    ASSERT_FALSE(uninstalled.Provider().Installed());
    EXPECT_EQ(MessageOf([] { RemoteServer server(""); }), "Tessaro Server is not installed on the local computer");
    EXPECT_EQ(MessageOf([] { RemoteServer server("buildhost"); }),
              "Tessaro Server is not installed on the computer 'buildhost'");
}
#endif

} // namespace
