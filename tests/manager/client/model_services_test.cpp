/*
 * Tests how the client model reads and controls three server services (Http, Job, Halyx), mostly
 * against a scripted fake that stores WMI instances and records each method call as a string. Each
 * case builds a fresh ScriptedModel, seeds instances with Put, calls one model method, then checks
 * the recorded calls, the provider's last input, and the listener's counters. Service builds the
 * fake instances those tests read. The last test runs only when TESSARO_HAVE_PROVIDER is defined,
 * and then against a real in-process server.
 */
#include "manager/client/model.h"

#include "platform/base/win32_error.h"
#include "server_settings_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using session_test::Catch;
using settings_test::ScriptedModel;

namespace {

namespace wmi = platform::wmi;

constexpr const char* kJobPath = "Tessaro_JobService.Name=\"tsrojobsvc\"";
constexpr const char* kHalyxPath = "Tessaro_HalyxService.Name=\"halyxsvc\"";
constexpr const char* kWebPath = settings_test::kWebServerPath;

// Name and ServiceState are always set, while ExitCode and StartMode are added only when given, so
// a test can model an instance that lacks them entirely.
wmi::Object Service(const char* className, const char* name, std::uint32_t state,
                    std::optional<std::uint32_t> exitCode, std::optional<std::uint32_t> startMode = {}) {
    wmi::Object service = wmi_fake::MakeInstance(className, {{"Name", wmi::Value::String(name)},
                                                             {"ServiceState", wmi::Value::UInt32(state)}});
    if (exitCode) service.Put("ExitCode", wmi::Value::UInt32(*exitCode));
    if (startMode) service.Put("StartMode", wmi::Value::UInt32(*startMode));
    return service;
}

TEST(ServerServices, IdentifiesEachServiceByItsInstance) {
    EXPECT_EQ(ServiceObjectPath(ServerService::Http), kWebPath);
    EXPECT_EQ(ServiceObjectPath(ServerService::Job), kJobPath);
    EXPECT_EQ(ServiceObjectPath(ServerService::Halyx), kHalyxPath);
    // Casting 7 gives an enum value outside the three services, and the lookup must fail with
    // E_INVALIDARG instead of returning a path.
    EXPECT_EQ(Catch<ComException>([] { ServiceObjectPath(static_cast<ServerService>(7)); }, ComException(S_OK))
                  .GetHResult(),
              E_INVALIDARG);
}

TEST(ServerServices, ControlCallsGoToTheServiceInstanceWithoutParameters) {
    struct Case {
        std::function<void(CModel&)> action;
        std::string call;
    };
    const std::string web = kWebPath, job = kJobPath, halyx = kHalyxPath;
    // RestartServer targets the web service instance, the same one as Http.
    const Case cases[] = {
        {[](CModel& m) { m.StartService(ServerService::Http); }, web + ".StartService()"},
        {[](CModel& m) { m.StopService(ServerService::Http); }, web + ".StopService()"},
        {[](CModel& m) { m.StartService(ServerService::Job); }, job + ".StartService()"},
        {[](CModel& m) { m.StopService(ServerService::Job); }, job + ".StopService()"},
        {[](CModel& m) { m.StartService(ServerService::Halyx); }, halyx + ".StartService()"},
        {[](CModel& m) { m.StopService(ServerService::Halyx); }, halyx + ".StopService()"},
        {[](CModel& m) { m.RestartServer(); }, web + ".RestartService()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // A new ScriptedModel per case keeps the recorded calls from accumulating, so each list
        // must hold exactly the one call.
        ScriptedModel server;
        c.action(server.model);
        EXPECT_EQ(server.calls, std::vector<std::string>{c.call});
        // No input parameters object may be sent, and controlling a service must not count as a
        // settings change.
        EXPECT_FALSE(server.scripted.provider.lastIn.has_value());
        EXPECT_EQ(server.listener.settingsChanged, 0);
    }
}

TEST(ServerServices, StateChecksCompareTheStateAndRaiseAnExitCode) {
    struct Case {
        ServerService service;
        std::uint32_t state;
        std::optional<std::uint32_t> exitCode;
        std::uint32_t wanted;
        bool reached;
    };
    const Case cases[] = {
        {ServerService::Http, kServiceRunning, 0, kServiceRunning, true},
        {ServerService::Http, kServiceStartPending, 0, kServiceRunning, false},
        {ServerService::Job, kServiceStopped, std::nullopt, kServiceStopped, true},
        {ServerService::Halyx, kServiceStopPending, 0, kServiceStopped, false},
        // The exit code wins even when the state is the one wanted.
        {ServerService::Http, kServiceStopped, 1067, kServiceStopped, false},
        {ServerService::Halyx, kServiceStopped, 5, kServiceRunning, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ServiceObjectPath(c.service) + " " + std::to_string(c.state));
        ScriptedModel server;
        server.Put(ServiceObjectPath(c.service),
                   Service(ServiceClassName(c.service), ServiceInstanceName(c.service), c.state, c.exitCode));
        // A missing exit code and an exit code of 0 are treated alike through value_or(0); any
        // other code must throw. For example, Http stopped with 1067 while Stopped is wanted
        // throws with HResultFromWin32(1067) instead of returning true.
        if (c.exitCode.value_or(0) != 0) {
            const Win32Exception failure = Catch<Win32Exception>(
                [&] { server.model.IsServiceInState(c.service, c.wanted); }, Win32Exception(0));
            EXPECT_EQ(failure.GetHResult(), HResultFromWin32(*c.exitCode));
            // The thrown error carries no context, and its message must match a plain
            // Win32Exception built from the same code.
            EXPECT_EQ(failure.GetContext(), "");
            EXPECT_EQ(failure.GetMessage(), Win32Exception(*c.exitCode).GetMessage());
        } else {
            EXPECT_EQ(server.model.IsServiceInState(c.service, c.wanted), c.reached);
        }
    }
}

TEST(ServerServices, ReadsStatesAndStartModes) {
    ScriptedModel server;
    // The web instance is seeded without a start mode, because GetServerServiceState returns only
    // the state while the other two getters return a state and start mode pair.
    server.Put(kWebPath, Service("Tessaro_Service", "TessaroServer", kServiceStopPending, 0));
    server.Put(kJobPath, Service("Tessaro_JobService", "tsrojobsvc", kServiceRunning, 0, kStartModeAutomatic));
    server.Put(kHalyxPath, Service("Tessaro_HalyxService", "halyxsvc", kServiceStopped, 0, kStartModeDisabled));
    EXPECT_EQ(server.model.GetServerServiceState(), kServiceStopPending);
    EXPECT_EQ(server.model.GetJobServiceState(), (RemoteServiceState{kServiceRunning, kStartModeAutomatic}));
    EXPECT_EQ(server.model.GetHalyxServiceState(), (RemoteServiceState{kServiceStopped, kStartModeDisabled}));
    // Reading states must not invoke any WMI method.
    EXPECT_TRUE(server.calls.empty());
}

TEST(ServerServices, EnablingHalyxUsesSetOnlyWithCertificateReplication) {
    const std::string halyx = kHalyxPath;
    // The version string given to ScriptedModel picks the call: 3.6 expects ChangeStartMode, while
    // 3.7 and 3.9.1 both expect Set, each with StartMode=2.
    const std::pair<const char*, std::string> cases[] = {
        {"3.6", halyx + ".ChangeStartMode(StartMode=2)"},
        {"3.7", halyx + ".Set(StartMode=2)"},
        {"3.9.1", halyx + ".Set(StartMode=2)"},
    };
    for (const auto& [version, call] : cases) {
        SCOPED_TRACE(version);
        ScriptedModel server(version);
        server.model.EnableHalyxService();
        EXPECT_EQ(server.calls, std::vector<std::string>{call});
    }
}

#ifdef TESSARO_HAVE_PROVIDER
TEST(ServerServicesRealProvider, StatesAgreeAndHalyxCanBeEnabled) {
    session_test::InProcessServer running;
    CModel model;
    const std::uint32_t web = model.GetServerServiceState();
    // The real state is only checked to lie between kServiceStopped and 7, since the running
    // server may be in any of them.
    EXPECT_GE(web, kServiceStopped);
    EXPECT_LE(web, 7u);
    EXPECT_TRUE(model.IsServiceInState(ServerService::Http, web));
    // This picks a state that surely differs from the current one, so the negative check cannot
    // pass by chance.
    const std::uint32_t other = web == kServiceRunning ? kServiceStopped : kServiceRunning;
    EXPECT_FALSE(model.IsServiceInState(ServerService::Http, other));
    EXPECT_EQ(model.GetServerStatus().serviceState, web);

    const RemoteServiceState jobs = model.GetJobServiceState();
    EXPECT_TRUE(model.IsServiceInState(ServerService::Job, jobs.serviceState));

    // This changes the real Halyx start mode, which is then read back as automatic.
    model.EnableHalyxService();
    EXPECT_EQ(model.GetHalyxServiceState().startMode, kStartModeAutomatic);
}
#endif

} // namespace
