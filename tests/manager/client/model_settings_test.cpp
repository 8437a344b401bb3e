/*
 * Tests the settings side of the client model against a scripted WMI provider: how the web server
 * instance is read into RemoteServerSettings for each server version, which method call each
 * setter sends, how IP addresses are listed, and how the folder-change helpers ask before creating
 * a folder. Most tests build a fresh ScriptedModel for a version string, Put fake instances at
 * object paths, and queue method return values or call failures. They then compare the recorded
 * call strings and the listener's settingsChanged counter with what is expected. Expected readings
 * start from NewestSettings and undo what an older version lacks. The tests under the provider
 * build flag repeat the key calls against an in-process server and read the results back.
 */
#include "manager/client/folder_change.h"
#include "manager/client/model.h"

#include "server_settings_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

using session_test::Catch;
using session_test::MessageOf;
using settings_test::kWebServerPath;
using settings_test::ScriptedModel;

namespace {

namespace wmi = platform::wmi;

using Values = std::vector<std::pair<std::string, wmi::Value>>;

// A web server instance with every setting set to something other than its default.
wmi::Object WebServer(const Values& overrides = {}) {
    // These defaults and NewestSettings must change together, field by field, or every reading
    // test fails at once.
    Values values = {
        {"Name", wmi::Value::String("TessaroServer")},
        {"ServiceState", wmi::Value::UInt32(4)},
        {"ExitCode", wmi::Value::UInt32(0)},
        {"RepositoriesRoot", wmi::Value::String("C:\\Repositories")},
        {"RepositoriesURLPrefix", wmi::Value::String("svn")},
        {"UseCustomServerName", wmi::Value::Boolean(true)},
        {"ServerName", wmi::Value::String("build.example.org")},
        {"CustomServerName", wmi::Value::String("svn.example.org")},
        {"IsDomainController", wmi::Value::Boolean(true)},
        {"UseSecureConnection", wmi::Value::Boolean(true)},
        {"UnsecurePort", wmi::Value::UInt32(8080)},
        {"SecurePort", wmi::Value::UInt32(8443)},
        {"AuthType", wmi::Value::UInt32(1)},
        {"UseUPNFormat", wmi::Value::Boolean(true)},
        {"ListenAllIPAddresses", wmi::Value::Boolean(false)},
        {"ListenIPAddressesArray", wmi::Value::StringArray({"10.0.0.5", "fe80::1"})},
        {"AuthWindowsBasic", wmi::Value::Boolean(true)},
        {"AuthWindowsIntegrated", wmi::Value::Boolean(false)},
        {"AccessLoggingEnabled", wmi::Value::Boolean(true)},
        {"OperationalLoggingEnabled", wmi::Value::Boolean(false)},
        {"AdjustRepositoriesRootPermissions", wmi::Value::Boolean(true)},
        {"URL", wmi::Value::String("https://svn.example.org:8443/svn/")},
        {"RedirectFromLegacyWebInterface", wmi::Value::Boolean(true)},
        {"RedirectToHTTPS", wmi::Value::Boolean(true)},
        {"SvnCacheSize", wmi::Value::UInt32(256)},
        {"SSLCompatibilityLevel", wmi::Value::UInt32(2)},
        {"DefaultBackupDir", wmi::Value::String("D:\\Backups")},
        {"UseHTTPCompression", wmi::Value::Boolean(false)},
        {"ComputerName", wmi::Value::String("BUILD")},
    };
    // Overrides are appended after the defaults, so a name can appear twice; the tests that pass
    // overrides expect the later entry to win, for example ListenAllIPAddresses true replacing
    // false.
    values.insert(values.end(), overrides.begin(), overrides.end());
    return wmi_fake::MakeInstance("Tessaro_Service", values);
}

// What a server with every feature reads from WebServer().
RemoteServerSettings NewestSettings() {
    RemoteServerSettings settings;
    settings.repositoriesRoot = "C:\\Repositories";
    settings.repositoriesUrlPrefix = "svn";
    settings.useCustomServerName = true;
    settings.serverName = "build.example.org";
    settings.customServerName = "svn.example.org";
    settings.isDomainController = true;
    settings.useSecureConnection = true;
    settings.unsecurePort = 8080;
    settings.securePort = 8443;
    // AuthType 1 in the instance is read as windowsAuthentication true; the test with AuthType 0
    // checks the false side.
    settings.windowsAuthentication = true;
    settings.useUpnFormat = true;
    // The flag is the inverse of ListenAllIPAddresses, which WebServer sets to false.
    settings.listenOnSelectedAddresses = true;
    settings.listenAddresses = {"10.0.0.5", "fe80::1"};
    settings.windowsBasic = true;
    settings.windowsIntegrated = false;
    settings.accessLogging = true;
    settings.operationalLogging = false;
    settings.adjustRepositoriesRootPermissions = true;
    settings.url = "https://svn.example.org:8443/svn/";
    settings.redirectFromLegacyWebInterface = true;
    settings.redirectToHttps = true;
    // Read from the SvnCacheSize property.
    settings.sharedObjectCacheSize = 256;
    settings.sslCompatibilityLevel = 2;
    settings.defaultBackupDir = "D:\\Backups";
    settings.useHttpCompression = false;
    settings.computerName = "BUILD";
    return settings;
}

// The same instance is read under four versions, and each version must report the values it acts
// on rather than what the instance stores.
TEST(SettingsProtocol, OlderServersReadTheValuesTheyBehaveWith) {
    struct Case {
        const char* version;
        std::function<void(RemoteServerSettings&)> olderServer;
    };
    const Case cases[] = {
        {"3.9.1", [](RemoteServerSettings&) {}},
        {"3.7.0", [](RemoteServerSettings&) {}},
        {"3.6.0",
         [](RemoteServerSettings& s) {
             s.useHttpCompression = true;
             s.computerName.reset();
         }},
        {"3.5.0.0",
         [](RemoteServerSettings& s) {
             s.redirectToHttps = false;
             s.sharedObjectCacheSize = 0;
             s.sslCompatibilityLevel = 0;
             s.defaultBackupDir.reset();
             s.useHttpCompression = true;
             s.computerName.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ScriptedModel server(c.version);
        server.Put(kWebServerPath, WebServer());
        RemoteServerSettings expected = NewestSettings();
        // Each case lists only its differences from the newest reading, so a new feature needs one
        // line per older version.
        c.olderServer(expected);
        EXPECT_EQ(server.model.GetServerSettings(), expected);
        const RemoteServerStatus status = server.model.GetServerStatus();
        EXPECT_EQ(status.settings, expected);
        EXPECT_EQ(status.serviceState, 4u);
        // The service state comes straight from ServiceState in the instance, through both the
        // status and the direct getter.
        EXPECT_EQ(server.model.GetServerServiceState(), 4u);
        // Reading must send no method call and raise no settings-changed event.
        EXPECT_TRUE(server.calls.empty());
        EXPECT_EQ(server.listener.settingsChanged, 0);
    }
}

// NULL list and name properties must read as empty values rather than fail; AuthType 0 must read
// as no Windows authentication.
TEST(SettingsProtocol, ListeningEverywhereWithoutAListAndUnsetNamesRead) {
    ScriptedModel server;
    server.Put(kWebServerPath, WebServer({{"ListenAllIPAddresses", wmi::Value::Boolean(true)},
                                          {"ListenIPAddressesArray", wmi::Value::Null()},
                                          {"UseCustomServerName", wmi::Value::Boolean(false)},
                                          {"CustomServerName", wmi::Value::Null()},
                                          {"DefaultBackupDir", wmi::Value::Null()},
                                          {"ComputerName", wmi::Value::Null()},
                                          {"AuthType", wmi::Value::UInt32(0)}}));
    const RemoteServerSettings settings = server.model.GetServerSettings();
    EXPECT_FALSE(settings.listenOnSelectedAddresses);
    EXPECT_TRUE(settings.listenAddresses.empty());
    EXPECT_FALSE(settings.useCustomServerName);
    // customServerName is a plain string, so NULL reads as an empty string, while the optional
    // fields below stay unset.
    EXPECT_EQ(settings.customServerName, "");
    EXPECT_FALSE(settings.defaultBackupDir.has_value());
    EXPECT_FALSE(settings.computerName.has_value());
    EXPECT_FALSE(settings.windowsAuthentication);
}

// Both 3 and the largest uint32 are refused, with the decimal value in the message, for example
// "(4294967295)", and the settings and status paths must refuse in the same way.
TEST(SettingsProtocol, ATlsLevelAboveTwoIsRefusedOnlyWhereTheServerHasTheSetting) {
    for (const std::uint32_t level : {3u, 0xFFFFFFFFu}) {
        ScriptedModel server;
        server.Put(kWebServerPath, WebServer({{"SSLCompatibilityLevel", wmi::Value::UInt32(level)}}));
        EXPECT_EQ(MessageOf([&] { server.model.GetServerSettings(); }),
                  "Unexpected value of the 'SSLCompatibilityLevel' property (" + std::to_string(level) + ").");
        EXPECT_EQ(MessageOf([&] { server.model.GetServerStatus(); }),
                  "Unexpected value of the 'SSLCompatibilityLevel' property (" + std::to_string(level) + ").");
    }
    // Version 3.5 has no TLS setting, so the stored 3 is ignored and reads as 0 instead of
    // raising.
    ScriptedModel old("3.5");
    old.Put(kWebServerPath, WebServer({{"SSLCompatibilityLevel", wmi::Value::UInt32(3)}}));
    EXPECT_EQ(old.model.GetServerSettings().sslCompatibilityLevel, 0u);
}

// set returns the setter's result (0 for the void setters), answer is the return value queued for
// the folder methods, and call is the exact call string expected.
TEST(SettingsProtocol, SettersSendTheirParametersByFeatureAndTellListenersOnce) {
    struct Case {
        const char* version;
        std::function<std::uint32_t(CModel&)> set;
        std::optional<std::uint32_t> answer;
        std::string call;
    };
    const std::string web = kWebServerPath;
    // The first authentication flag becomes AuthType 1 or 0. The third network argument decides
    // whether ListenIPAddressesArray is sent. Version 3.5 drops RedirectToHTTPS but still sends an
    // empty list. 3.6 drops UseHTTPCompression, and 3.7 drops SkipCheck. SetServerName leaves out
    // the custom name when it is not used.
    const Case cases[] = {
        {"3.9", [](CModel& m) { m.SetAuthenticationOptions(true, true, false, true); return 0u; }, {},
         web + ".SetAuthenticationOptions(AuthType=1; WindowsBasic=true; WindowsIntegrated=false; UseUPNFormat=true)"},
        {"3.9", [](CModel& m) { m.SetAuthenticationOptions(false, false, true, false); return 0u; }, {},
         web + ".SetAuthenticationOptions(AuthType=0; WindowsBasic=false; WindowsIntegrated=true; UseUPNFormat=false)"},
        {"3.9", [](CModel& m) { m.SetNetworkOptions(true, 443, true, {"10.0.0.5", "::1"}, true); return 0u; }, {},
         web + ".SetNetworkOptions(UseSecureConnection=true; Port=443; ListenIPAddressesArray=[10.0.0.5,::1]; "
               "RedirectToHTTPS=true)"},
        // Listening on every address leaves the list NULL, even with addresses at hand.
        {"3.9", [](CModel& m) { m.SetNetworkOptions(false, 80, false, {"10.0.0.5"}, false); return 0u; }, {},
         web + ".SetNetworkOptions(UseSecureConnection=false; Port=80; RedirectToHTTPS=false)"},
        {"3.5", [](CModel& m) { m.SetNetworkOptions(true, 443, true, {}, true); return 0u; }, {},
         web + ".SetNetworkOptions(UseSecureConnection=true; Port=443; ListenIPAddressesArray=[])"},
        {"3.9", [](CModel& m) { m.SetLoggingOptions(false, true); return 0u; }, {},
         web + ".SetLoggingOptions(EnableAccessLogging=false; EnableOperationalLogging=true)"},
        {"3.7", [](CModel& m) { m.SetPerformanceOptions(64, false); return 0u; }, {},
         web + ".SetPerformanceOptions(SvnCacheSize=64; UseHTTPCompression=false)"},
        {"3.6", [](CModel& m) { m.SetPerformanceOptions(64, false); return 0u; }, {},
         web + ".SetPerformanceOptions(SvnCacheSize=64)"},
        {"3.9", [](CModel& m) { m.SetSSLOptions(1); return 0u; }, {}, web + ".SetSSLOptions(SSLCompatibilityLevel=1)"},
        {"3.9", [](CModel& m) { m.SetWebInterfaceOptions(true); return 0u; }, {},
         web + ".SetWebInterfaceOptions(RedirectFromLegacyWebInterface=true)"},
        {"3.9", [](CModel& m) { m.SetServerName(false, "svn.example.org"); return 0u; }, {},
         web + ".SetServerName(UseCustom=false)"},
        {"3.9", [](CModel& m) { m.SetServerName(true, "svn.example.org"); return 0u; }, {},
         web + ".SetServerName(UseCustom=true; CustomServerName=svn.example.org)"},
        {"3.9", [](CModel& m) { m.SetRepositoriesURLPrefix("repos"); return 0u; }, {},
         web + ".SetRepositoriesURLPrefix(RepositoriesURLPrefix=repos)"},
        {"3.9", [](CModel& m) { return m.SetRepositoriesRoot("C:\\Repos", true, false); }, 0u,
         web + ".SetRepositoriesRoot(RepositoriesRoot=C:\\Repos; AdjustPermissions=true; ForceCreate=false)"},
        {"3.8", [](CModel& m) { return m.SetDefaultBackupDir("D:\\B", true, true); }, 0u,
         web + ".SetDefaultBackupDir(BackupDir=D:\\B; ForceCreate=true; SkipCheck=true)"},
        {"3.7", [](CModel& m) { return m.SetDefaultBackupDir("D:\\B", false, true); }, 0u,
         web + ".SetDefaultBackupDir(BackupDir=D:\\B; ForceCreate=false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ScriptedModel server(c.version);
        // Only the two folder setters read a method return value, so only they get one queued.
        if (c.answer) server.returns.push_back(wmi::Value::UInt32(*c.answer));
        // Every case expects 0: void setters through their lambda, folder setters by passing on
        // the queued 0.
        EXPECT_EQ(c.set(server.model), 0u);
        EXPECT_EQ(server.calls, std::vector<std::string>{c.call});
        // Each successful setter call raises exactly one settings-changed event.
        EXPECT_EQ(server.listener.settingsChanged, 1);
    }
}

// Both folder setters pass on an accepted answer, but only answer 0 counts as a change that raises
// an event.
TEST(SettingsProtocol, FolderAnswersArePassedOnAndOnlyASetFolderIsAChange) {
    struct Case {
        bool backup;
        std::uint32_t answer;
        int events;
        const char* failure; // nullptr: the answer is returned
    };
    // The root setter passes on 0, 1 and 5 alike. The backup setter passes on 0 and 1 but raises
    // on 2, so its accepted range is narrower.
    const Case cases[] = {
        {false, 0, 1, nullptr},
        {false, 1, 0, nullptr},
        {false, 5, 0, nullptr},
        {true, 0, 1, nullptr},
        {true, 1, 0, nullptr},
        {true, 2, 0, "Unexpected method return value (2)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.backup ? "backup " : "root ") + std::to_string(c.answer));
        ScriptedModel server;
        server.returns.push_back(wmi::Value::UInt32(c.answer));
        // Both calls send ForceCreate=false, so no folder is created here.
        auto set = [&] {
            return c.backup ? server.model.SetDefaultBackupDir("D:\\B", false, false)
                            : server.model.SetRepositoriesRoot("C:\\R", false, false);
        };
        if (c.failure) EXPECT_EQ(MessageOf(set), c.failure);
        else EXPECT_EQ(set(), c.answer);
        EXPECT_EQ(server.listener.settingsChanged, c.events);
    }
}

// A failing method call must come back as a WMIClientException whose message is the extended
// error's description, and no event may be raised.
TEST(SettingsProtocol, AProviderFailureReachesTheCallerAndTellsNoOne) {
    ScriptedModel server;
    server.failures.push_back(wmi::CallFailure(WBEM_E_FAILED, "refused",
                                               wmi_fake::ExtendedError("The port is in use.", "Cannot apply", "", 0)));
    const WMIClientException failure = Catch<WMIClientException>(
        [&] { server.model.SetNetworkOptions(false, 80, false, {}, false); }, WMIClientException(S_OK, "", "", "", 0));
    EXPECT_EQ(failure.GetMessage(), "The port is in use.");
    EXPECT_EQ(server.listener.settingsChanged, 0);
}

// Win32_NetworkAdapterConfiguration instances of the standard namespace.
wmi::Object Adapter(std::uint32_t index, std::optional<std::vector<std::string>> addresses) {
    // The standard-namespace schema is loaded once from root_cimv2.json beside the schema file, so
    // the fake adapters carry the real class definition.
    static const wmi::Schema standard =
        wmi::Schema::Load(std::filesystem::path(TESSARO_SCHEMA_FILE).replace_filename("root_cimv2.json"));
    wmi::Object adapter(standard.Get("Win32_NetworkAdapterConfiguration"));
    adapter.Put("Index", wmi::Value::UInt32(index));
    // std::nullopt leaves IPAddress unset (NULL), which differs from an empty array.
    if (addresses) adapter.Put("IPAddress", wmi::Value::StringArray(*addresses));
    return adapter;
}

// The adapters cover a list, a NULL list, a list with a duplicate and an empty list.
TEST(SettingsProtocol, AddressesComeFromEveryAdapterThroughASecondConnection) {
    ScriptedModel server;
    // A deferred connect opens nothing yet, so both connections counted below come from
    // ListIPAddresses.
    server.model.Connect("buildhost", /*deferred=*/true);
    server.Put("Win32_NetworkAdapterConfiguration.Index=1", Adapter(1, std::vector<std::string>{"127.0.0.1", "::1"}));
    server.Put("Win32_NetworkAdapterConfiguration.Index=2", Adapter(2, std::nullopt));
    server.Put("Win32_NetworkAdapterConfiguration.Index=3",
               Adapter(3, std::vector<std::string>{"10.0.0.5", "fe80::5", "10.0.0.5"}));
    server.Put("Win32_NetworkAdapterConfiguration.Index=4", Adapter(4, std::vector<std::string>{}));

    EXPECT_EQ(server.model.ListIPAddresses(),
              (std::vector<std::string>{"127.0.0.1", "::1", "10.0.0.5", "fe80::5", "10.0.0.5"}));
    const wmi_fake::FakeProvider& provider = server.scripted.provider;
    // Listing opens the model's own namespace first, then the standard one at impersonate level.
    ASSERT_EQ(provider.connectPaths.size(), 2u);
    EXPECT_EQ(provider.connectPaths[0], "\\\\buildhost\\root\\Tessaro");
    EXPECT_EQ(provider.connectPaths[1], "\\\\buildhost\\root\\CIMV2");
    EXPECT_EQ(provider.connectLevels[1], wmi::RPC_C_IMP_LEVEL_IMPERSONATE);
    // The standard namespace is not probed: it was only enumerated.
    EXPECT_EQ(provider.calls.back(), "EnumerateInstances Win32_NetworkAdapterConfiguration");

    // A connection of its own each time.
    server.model.ListIPAddresses();
    // The second listing adds one more connection and the model's own is not reopened, so the
    // standard-namespace connection is not reused between listings.
    EXPECT_EQ(provider.connectPaths.size(), 3u);
}

// The folder-change protocol, with the model over the scripted provider and a recording
// presenter answering the question.
TEST(FolderChange, AsksBeforeCreatingAndCallsAgainOnlyOnYes) {
    // answers are the method return values queued in call order, and forces is the ForceCreate
    // value each call must carry.
    struct Case {
        const char* name;
        bool backup;
        std::string path;
        std::vector<std::uint32_t> answers;
        std::optional<int> button; // the answer to the question, when one is expected
        FolderChangeResult result;
        std::vector<bool> forces;  // ForceCreate of each call
        std::string question;
        int events;
    };
    // Answer 1 from the first call means the folder is missing, which leads to the question; Yes
    // sends the call again with ForceCreate=true. The root path "  C:\\Repos\t" is trimmed before
    // both the call and the question. The backup question uses \r\n where the root one uses \n.
    const Case cases[] = {
        {"root set at once", false, "C:\\Repos", {0}, {}, FolderChangeResult::Changed, {false}, "", 1},
        {"root missing, No", false, "C:\\Repos", {1}, platform::IDNO, FolderChangeResult::Declined, {false},
         "The folder \"C:\\Repos\" does not exist.\nWould you like to create it?", 0},
        {"root missing, Yes", false, "  C:\\Repos\t", {1, 0}, platform::IDYES, FolderChangeResult::Changed,
         {false, true}, "The folder \"C:\\Repos\" does not exist.\nWould you like to create it?", 1},
        {"backup missing, Yes", true, "D:\\Backups", {1, 0}, platform::IDYES, FolderChangeResult::Changed,
         {false, true}, "The folder \"D:\\Backups\" does not exist.\r\nWould you like to create it?", 1},
        {"backup missing, No", true, "D:\\Backups", {1}, platform::IDNO, FolderChangeResult::Declined, {false},
         "The folder \"D:\\Backups\" does not exist.\r\nWould you like to create it?", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedModel server;
        platform::RecordingPresenter presenter;
        // A button is queued only when a question is expected, and the presenter gives it as the
        // message box answer.
        if (c.button) presenter.Answer(*c.button);
        for (const std::uint32_t answer : c.answers) server.returns.push_back(wmi::Value::UInt32(answer));

        const FolderChangeResult result = c.backup ? ChangeDefaultBackupDir(nullptr, server.model, c.path, false)
                                                   : ChangeRepositoriesRoot(nullptr, server.model, c.path, true);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(server.calls.size(), c.forces.size());
        // Each call must carry the expected ForceCreate and the path followed by ';'; for the root
        // that path is the trimmed form.
        for (std::size_t index = 0; index < c.forces.size(); ++index) {
            EXPECT_NE(server.calls[index].find(std::string("ForceCreate=") + (c.forces[index] ? "true" : "false")),
                      std::string::npos)
                << server.calls[index];
            EXPECT_NE(server.calls[index].find("=" + (c.backup ? c.path : std::string("C:\\Repos")) + ";"),
                      std::string::npos)
                << server.calls[index];
        }
        // An answer of 0 on the first call means the change is done without asking.
        if (c.question.empty()) {
            EXPECT_EQ(presenter.count(), 0u);
        } else {
            ASSERT_EQ(presenter.count(), 1u);
            const auto asked = presenter.last();
            EXPECT_EQ(asked.kind, platform::RecordingPresenter::Entry::Kind::MessageBox);
            EXPECT_EQ(asked.text, c.question);
            EXPECT_EQ(asked.caption, "Tessaro Server");
            EXPECT_EQ(asked.flags, platform::MB_YESNO | platform::MB_ICONQUESTION);
        }
        EXPECT_EQ(server.listener.settingsChanged, c.events);
    }
}

// An empty or whitespace-only root is refused with a warning box before any method call is sent.
TEST(FolderChange, ABlankRepositoriesRootIsRefusedBeforeAnyCall) {
    for (const char* path : {"", "   ", " \t "}) {
        ScriptedModel server;
        platform::RecordingPresenter presenter;
        EXPECT_EQ(ChangeRepositoriesRoot(nullptr, server.model, path, false), FolderChangeResult::Invalid);
        EXPECT_TRUE(server.calls.empty());
        ASSERT_EQ(presenter.count(), 1u);
        EXPECT_EQ(presenter.last().text, "Repositories path is invalid.");
        EXPECT_EQ(presenter.last().flags, platform::MB_ICONWARNING);
    }
}

// In the second case the first call answers 1, the user says Yes, and the forced call answers 1
// again. This shows that 1 is accepted only on the unforced call.
TEST(FolderChange, RepositoriesRootFailuresShowTheTroubleshootingTaskDialog) {
    struct Case {
        const char* name;
        std::function<void(ScriptedModel&)> script;
        std::vector<int> buttons;
        std::string message;
    };
    const Case cases[] = {
        {"provider failure",
         [](ScriptedModel& s) {
             s.failures.push_back(wmi::CallFailure(
                 WBEM_E_FAILED, "refused", wmi_fake::ExtendedError("Access is denied.", "Cannot set", "", 0)));
         },
         {}, "Access is denied."},
        {"still missing after creating",
         [](ScriptedModel& s) {
             s.returns.push_back(wmi::Value::UInt32(1));
             s.returns.push_back(wmi::Value::UInt32(1));
         },
         {platform::IDYES}, "Unexpected method return value (1)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedModel server;
        c.script(server);
        platform::RecordingPresenter presenter;
        for (const int button : c.buttons) presenter.Answer(button);
        EXPECT_EQ(ChangeRepositoriesRoot(nullptr, server.model, "C:\\Repos", false), FolderChangeResult::Failed);
        // Only the last presenter entry is checked; in the second case the Yes/No question comes
        // before it.
        const auto shown = presenter.last();
        ASSERT_EQ(shown.kind, platform::RecordingPresenter::Entry::Kind::TaskDialog);
        EXPECT_EQ(shown.taskDialog.windowTitle, "Tessaro Server");
        EXPECT_EQ(shown.taskDialog.mainIcon, platform::DialogIcon::Error);
        EXPECT_TRUE(shown.taskDialog.enableHyperlinks);
        // The content joins a fixed prefix, the failure message and a hyperlink to
        // kRepositoriesRootHelpLink, which is why hyperlinks must be enabled.
        EXPECT_EQ(shown.taskDialog.content, "Unable to setup new repositories root folder: " + c.message +
                                                "\r\n\r\nLearn more about the <a href=\"" +
                                                kRepositoriesRootHelpLink +
                                                "\">possible reasons and troubleshooting</a>...");
        EXPECT_EQ(server.listener.settingsChanged, 0);
    }
}

// Unlike the root, a failed backup-folder change shows nothing and lets the exception reach the
// caller.
TEST(FolderChange, BackupFolderFailuresAreLeftToTheCaller) {
    ScriptedModel server;
    platform::RecordingPresenter presenter;
    server.failures.push_back(
        wmi::CallFailure(WBEM_E_FAILED, "refused", wmi_fake::ExtendedError("No access.", "Cannot check", "", 17)));
    const WMIClientException failure =
        Catch<WMIClientException>([&] { ChangeDefaultBackupDir(nullptr, server.model, "D:\\B", false); },
                                  WMIClientException(S_OK, "", "", "", 0));
    // The probable reason is taken from the extended error's last field, which is 17 here.
    EXPECT_EQ(failure.GetProbableReason(), 17u);
    EXPECT_EQ(presenter.count(), 0u);
}

#ifdef TESSARO_HAVE_PROVIDER
// The listing from a real provider must hold at least one address and no empty entry.
TEST(SettingsProtocolRealProvider, ListsTheAddressesOfThisComputer) {
    session_test::InProcessServer running;
    CModel model;
    const std::vector<std::string> addresses = model.ListIPAddresses();
    EXPECT_FALSE(addresses.empty());
    for (const std::string& address : addresses) EXPECT_FALSE(address.empty());
}

// Six setters change their settings, then a single read must match every change.
TEST(SettingsProtocolRealProvider, WrittenSettingsReadBackAndRefusedOnesChangeNothing) {
    session_test::InProcessServer running;
    CModel model;
    settings_test::SettingsListener listener;
    model.Subscribe(&listener);

    RemoteServerSettings expected = model.GetServerSettings();
    EXPECT_FALSE(expected.repositoriesRoot.empty());
    EXPECT_FALSE(expected.serverName.empty());

    model.SetLoggingOptions(!expected.accessLogging, !expected.operationalLogging);
    expected.accessLogging = !expected.accessLogging;
    expected.operationalLogging = !expected.operationalLogging;
    model.SetPerformanceOptions(64, false);
    expected.sharedObjectCacheSize = 64;
    expected.useHttpCompression = false;
    model.SetSSLOptions(2);
    expected.sslCompatibilityLevel = 2;
    model.SetWebInterfaceOptions(!expected.redirectFromLegacyWebInterface);
    expected.redirectFromLegacyWebInterface = !expected.redirectFromLegacyWebInterface;
    model.SetServerName(true, "svn.example.org");
    expected.useCustomServerName = true;
    expected.customServerName = "svn.example.org";
    model.SetNetworkOptions(false, 18080, true, {"127.0.0.1"}, false);
    expected.unsecurePort = 18080;
    expected.listenOnSelectedAddresses = true;
    expected.listenAddresses = {"127.0.0.1"};
    expected.redirectToHttps = false;
    // Six setter calls raise exactly one event each.
    EXPECT_EQ(listener.settingsChanged, 6);

    RemoteServerSettings read = model.GetServerSettings();
    // Derived from the name and port, which changed.
    expected.serverName = read.serverName;
    expected.url = read.url;
    EXPECT_EQ(read, expected);
    EXPECT_NE(read.url.find("18080"), std::string::npos) << read.url;

    // Clearing listenOnSelectedAddresses with an empty list switches listening back to all
    // addresses.
    model.SetNetworkOptions(false, 18080, false, {}, false);
    EXPECT_FALSE(model.GetServerSettings().listenOnSelectedAddresses);

    // Ports 0 and 70000, an address this computer does not have, and TLS level 3 must all be
    // refused and change nothing.
    const RemoteServerSettings before = model.GetServerSettings();
    for (const std::uint32_t port : {0u, 70000u}) {
        EXPECT_THROW(model.SetNetworkOptions(false, port, false, {}, false), WMIClientException) << port;
    }
    EXPECT_THROW(model.SetNetworkOptions(false, 18081, true, {"192.0.2.77"}, false), WMIClientException);
    EXPECT_THROW(model.SetSSLOptions(3), WMIClientException);
    EXPECT_EQ(model.GetServerSettings(), before);
    // Seven events are the six above plus the one from the call at 460, so refused calls raise
    // none.
    EXPECT_EQ(listener.settingsChanged, 7);
    model.Unsubscribe(&listener);
}

TEST(SettingsProtocolRealProvider, AMissingRepositoriesRootIsCreatedOnlyAfterYes) {
    session_test::InProcessServer running;
    CModel model;
    platform::RecordingPresenter presenter;
    const std::string original = model.GetServerSettings().repositoriesRoot;

    presenter.Answer(platform::IDNO);
    // No must leave the stored root as it was.
    EXPECT_EQ(ChangeRepositoriesRoot(nullptr, model, "C:\\NewRepositories", false), FolderChangeResult::Declined);
    EXPECT_EQ(model.GetServerSettings().repositoriesRoot, original);

    presenter.Answer(platform::IDYES);
    EXPECT_EQ(ChangeRepositoriesRoot(nullptr, model, "C:\\NewRepositories", false), FolderChangeResult::Changed);
    EXPECT_EQ(model.GetServerSettings().repositoriesRoot, "C:\\NewRepositories");
    // Two questions so far, one for each missing-folder attempt.
    EXPECT_EQ(presenter.count(), 2u);

    // The folder exists now: no question.
    EXPECT_EQ(ChangeRepositoriesRoot(nullptr, model, "C:\\NewRepositories", true), FolderChangeResult::Changed);
    EXPECT_EQ(presenter.count(), 2u);
    EXPECT_TRUE(model.GetServerSettings().adjustRepositoriesRootPermissions);

    presenter.Answer(platform::IDYES);
    // The missing backup folder is also created only after Yes, which makes three questions in
    // all.
    EXPECT_EQ(ChangeDefaultBackupDir(nullptr, model, "C:\\Backups", false), FolderChangeResult::Changed);
    EXPECT_EQ(model.GetServerSettings().defaultBackupDir, std::optional<std::string>("C:\\Backups"));
    EXPECT_EQ(presenter.count(), 3u);
}
#endif

} // namespace
