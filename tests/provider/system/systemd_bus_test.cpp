// The services through systemd's bus interface, against a stand-in for it on a private bus:
// which calls each start mode change and each control makes, how unit states and results map
// to ServiceState and ExitCode, and that a failing call leaves the start mode as it was.

#include "provider/core/provider.h"
#include "provider/core/provider_error.h"
#include "provider/services/start_modes.h"
#include "provider/services/systemd_manager.h"
#include "provider/services/web_service.h"
#include "provider/web/httpd_config.h"
#include "tests/support/systemd_standin.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fstream>

namespace provider_test {
namespace {

using provider::ServiceId;
using testing::ElementsAreArray;
using Unit = testing_support::SystemdStandIn::Unit;

// Unit names of the three services; the expected call strings below contain them word for word.
constexpr char kWebUnit[] = "tessaro-server.service";
constexpr char kJobsUnit[] = "tessaro-jobsvc.service";
constexpr char kHalyxUnit[] = "tessaro-halyxsvc.service";

class SystemdBus : public testing::Test {
protected:
    SystemdBus() {
        for (const char* unit : {kWebUnit, kJobsUnit, kHalyxUnit}) bus_.SetUnit(unit, Unit{});
    }

    Unit WithFileState(const std::string& fileState) {
        Unit unit;
        unit.fileState = fileState;
        return unit;
    }

    // The calls that change something (reads left out).
    std::vector<std::string> Changes() {
        std::vector<std::string> changes;
        for (const auto& call : bus_.Calls()) {
            // Reads are recognised by their prefix; every other call is kept, in call order.
            if (!call.starts_with("GetUnitFileState") && !call.starts_with("LoadUnit")) changes.push_back(call);
        }
        return changes;
    }

    // The Provider is made on first use, in test mode under root_, so tests that never need a
    // context never create one. The returned reference lives as long as the fixture.
    const provider::ProviderContext& Context() {
        if (!provider_) {
            provider::ProviderOptions options;
            options.root = root_.path() / "root";
            options.testMode = true;
            provider_.emplace(options);
        }
        return *provider_->Context();
    }

    testing_support::TempRoot root_;
    testing_support::SystemdStandIn bus_;
    std::vector<ServiceId> prepared_;
    // Declared after bus_ and prepared_, so both exist when manager_ is built. Its callback
    // records each service the manager prepares, and it is given a two-second duration.
    provider::SystemdServiceManager manager_{
        bus_.Address(), [this](const provider::ProviderContext&, ServiceId id) { prepared_.push_back(id); },
        std::chrono::seconds(2)};
    std::optional<provider::Provider> provider_;
};

// Enabled means automatic, disabled or static means manual, and masked means disabled. Leaving
// masked unmasks first, and reaching masked from enabled disables first. Any change ends in one
// Reload, and an unchanged mode makes no call at all.
TEST_F(SystemdBus, EachStartModeChangeMakesOnlyTheCallsItNeeds) {
    const struct {
        const char* name;
        ServiceId id;
        const char* unit;
        const char* fileState;
        std::uint32_t mode;
        std::vector<std::string> calls;
        const char* fileStateAfter;
    } cases[] = {
        {"manual to automatic", ServiceId::Web, kWebUnit, "disabled", provider::kStartAutomatic,
         {"EnableUnitFiles tessaro-server.service 0 0", "Reload"}, "enabled"},
        {"automatic to manual", ServiceId::Jobs, kJobsUnit, "enabled", provider::kStartManual,
         {"DisableUnitFiles tessaro-jobsvc.service 0", "Reload"}, "disabled"},
        {"automatic to disabled", ServiceId::Halyx, kHalyxUnit, "enabled", provider::kStartDisabled,
         {"DisableUnitFiles tessaro-halyxsvc.service 0", "MaskUnitFiles tessaro-halyxsvc.service 0 0", "Reload"},
         "masked"},
        {"manual to disabled", ServiceId::Web, kWebUnit, "disabled", provider::kStartDisabled,
         {"MaskUnitFiles tessaro-server.service 0 0", "Reload"}, "masked"},
        {"disabled to automatic", ServiceId::Jobs, kJobsUnit, "masked", provider::kStartAutomatic,
         {"UnmaskUnitFiles tessaro-jobsvc.service 0", "EnableUnitFiles tessaro-jobsvc.service 0 0", "Reload"},
         "enabled"},
        {"disabled to manual", ServiceId::Halyx, kHalyxUnit, "masked", provider::kStartManual,
         {"UnmaskUnitFiles tessaro-halyxsvc.service 0", "Reload"}, "disabled"},
        {"unchanged", ServiceId::Web, kWebUnit, "enabled", provider::kStartAutomatic, {}, "enabled"},
        // A unit nobody enabled or disabled (static, generated...) counts as manual.
        {"static to automatic", ServiceId::Web, kWebUnit, "static", provider::kStartAutomatic,
         {"EnableUnitFiles tessaro-server.service 0 0", "Reload"}, "enabled"},
    };
    // Cases run one after another on the same fixture. Each sets its unit's file state and clears
    // the call log first, so earlier cases leave no trace in what is checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus_.SetUnit(c.unit, WithFileState(c.fileState));
        bus_.ClearCalls();
        manager_.SetStartMode(c.id, c.mode);
        // ElementsAreArray checks both which calls were made and their order.
        EXPECT_THAT(Changes(), ElementsAreArray(c.calls));
        EXPECT_EQ(bus_.GetUnit(c.unit).fileState, c.fileStateAfter);
        EXPECT_EQ(manager_.StartMode(c.id), c.mode);
        EXPECT_EQ(provider::ReadStoredStartMode(c.id), c.mode) << "the stored copy follows";
    }
}

TEST_F(SystemdBus, AFailingCallIsReportedClearlyAndTheStartModeStays) {
    bus_.SetUnit(kWebUnit, WithFileState("enabled"));
    provider::WriteStoredStartMode(ServiceId::Web, provider::kStartAutomatic);
    bus_.Fail("MaskUnitFiles");
    try {
        manager_.SetStartMode(ServiceId::Web, provider::kStartDisabled);
        FAIL() << "the change must fail";
    } catch (const provider::ProviderError& error) {
        EXPECT_EQ(error.Code(), WBEM_E_ACCESS_DENIED);
        EXPECT_NE(error.Description().find("TessaroServer"), std::string::npos) << error.Description();
        EXPECT_NE(error.Description().find(kWebUnit), std::string::npos) << error.Description();
        EXPECT_NE(error.Details().find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos) << error.Details();
    }
    // The unit was disabled before masking failed: it is enabled again.
    EXPECT_EQ(bus_.GetUnit(kWebUnit).fileState, "enabled");
    EXPECT_EQ(manager_.StartMode(ServiceId::Web), provider::kStartAutomatic);
    EXPECT_EQ(provider::ReadStoredStartMode(ServiceId::Web), provider::kStartAutomatic);

    // A failure of the first call changes nothing at all.
    bus_.SetUnit(kJobsUnit, WithFileState("disabled"));
    bus_.Fail("EnableUnitFiles");
    bus_.ClearCalls();
    EXPECT_THROW(manager_.SetStartMode(ServiceId::Jobs, provider::kStartAutomatic), provider::ProviderError);
    EXPECT_EQ(manager_.StartMode(ServiceId::Jobs), provider::kStartManual);
    // Only the failed call reached the bus: no Reload follows and nothing is undone.
    EXPECT_THAT(Changes(), ElementsAreArray({"EnableUnitFiles tessaro-jobsvc.service 0 0"}));
}

// Activating counts as start pending whatever the last result was, and reloading counts as
// running. Only failed units report an exit code chosen by their result, and a unit that is not
// found reports that the service does not exist.
TEST_F(SystemdBus, UnitStatesAndResultsMapToServiceStateAndExitCode) {
    const struct {
        const char* loadState;
        const char* activeState;
        const char* result;
        std::uint32_t state;
        std::uint32_t exitCode;
    } cases[] = {
        {"loaded", "active", "success", provider::kServiceRunning, 0},
        {"loaded", "reloading", "success", provider::kServiceRunning, 0},
        {"loaded", "activating", "success", provider::kServiceStartPending, 0},
        {"loaded", "activating", "exit-code", provider::kServiceStartPending, 0},  // restarting after a failure
        {"loaded", "deactivating", "success", provider::kServiceStopPending, 0},
        {"loaded", "inactive", "success", provider::kServiceStopped, 0},
        {"loaded", "failed", "exit-code", provider::kServiceStopped, provider::kExitServiceSpecificError},
        {"loaded", "failed", "signal", provider::kServiceStopped, provider::kExitProcessAborted},
        {"loaded", "failed", "core-dump", provider::kServiceStopped, provider::kExitProcessAborted},
        {"loaded", "failed", "timeout", provider::kServiceStopped, provider::kExitServiceRequestTimeout},
        {"loaded", "failed", "start-limit-hit", provider::kServiceStopped, provider::kExitServiceSpecificError},
        {"masked", "inactive", "success", provider::kServiceStopped, 0},
        {"not-found", "inactive", "success", provider::kServiceStopped, provider::kExitServiceDoesNotExist},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.loadState) + " " + c.activeState + " " + c.result);
        Unit unit;
        unit.loadState = c.loadState;
        unit.activeState = c.activeState;
        unit.result = c.result;
        bus_.SetUnit(kHalyxUnit, unit);
        // Query needs a context, so the first case creates the Provider.
        const provider::ServiceStatus status = manager_.Query(Context(), ServiceId::Halyx);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.exitCode, c.exitCode);
    }
}

// Each control is a systemd job in replace mode. The web server restarts with ReloadOrRestartUnit
// and the others with RestartUnit. The prepare callback runs for the start and for both restarts,
// in that order, but not for the stop.
TEST_F(SystemdBus, StartStopAndRestartAskSystemdForTheUnit) {
    manager_.Start(Context(), ServiceId::Jobs);
    EXPECT_EQ(manager_.Query(Context(), ServiceId::Jobs).state, provider::kServiceRunning);
    manager_.Stop(Context(), ServiceId::Jobs);
    EXPECT_EQ(manager_.Query(Context(), ServiceId::Jobs).state, provider::kServiceStopped);
    manager_.Restart(Context(), ServiceId::Web);
    manager_.Restart(Context(), ServiceId::Halyx);
    EXPECT_THAT(Changes(), ElementsAreArray({"StartUnit tessaro-jobsvc.service replace",
                                             "StopUnit tessaro-jobsvc.service replace",
                                             "ReloadOrRestartUnit tessaro-server.service replace",
                                             "RestartUnit tessaro-halyxsvc.service replace"}));
    EXPECT_THAT(prepared_, ElementsAreArray({ServiceId::Jobs, ServiceId::Web, ServiceId::Halyx}))
        << "every start is prepared first (the web server's configuration)";

    // A unit that fails once it runs: the start returns, the state tells why.
    Unit failing;
    failing.startsAs = "failed";
    failing.startResult = "exit-code";
    bus_.SetUnit(kWebUnit, failing);
    manager_.Start(Context(), ServiceId::Web);
    const provider::ServiceStatus status = manager_.Query(Context(), ServiceId::Web);
    EXPECT_EQ(status.state, provider::kServiceStopped);
    EXPECT_EQ(status.exitCode, provider::kExitServiceSpecificError);

    // A masked unit is a disabled service.
    bus_.SetUnit(kHalyxUnit, WithFileState("masked"));
    try {
        manager_.Start(Context(), ServiceId::Halyx);
        FAIL() << "a masked unit does not start";
    } catch (const provider::ProviderError& error) {
        // The refusal for a masked unit is the service-disabled Win32 code turned into an HRESULT.
        EXPECT_EQ(error.Code(), HResultFromWin32(provider::kExitServiceDisabled));
    }
}

TEST_F(SystemdBus, AWebServerThatEndsWithAnExitStatusToldWhyInItsLogs) {
    // A separate manager whose prepare callback does nothing.
    provider::SystemdServiceManager manager(bus_.Address(), [](const provider::ProviderContext&, ServiceId) {});
    const provider::WebServerFiles files = provider::WebFiles(Context().Layout());
    std::filesystem::create_directories(files.runtimeFolder);
    std::filesystem::create_directories(files.startLog.parent_path());
    std::ofstream(files.startLog) << "(98)Address already in use: an earlier start's trouble\n";
    // MarkWebServerStart sets the point in the start log from which lines count, so the line
    // written before it must not change the exit code.
    provider::MarkWebServerStart(Context());
    Unit failed;
    failed.activeState = "failed";
    failed.result = "exit-code";
    bus_.SetUnit(kWebUnit, failed);
    bus_.SetUnit(kJobsUnit, failed);
    EXPECT_EQ(manager.Query(Context(), ServiceId::Web).exitCode, provider::kExitServiceSpecificError)
        << "what was logged before this start tells nothing";

    // A bind failure logged after the mark turns the web server's exit code into address-in-use.
    // The jobs service, failed in the same way, keeps the service-specific code.
    std::ofstream(files.startLog, std::ios::app)
        << "(98)Address already in use: AH00072: make_sock: could not bind to address [::]:80\n";
    EXPECT_EQ(manager.Query(Context(), ServiceId::Web).exitCode, provider::kExitAddressInUse);
    EXPECT_EQ(manager.Query(Context(), ServiceId::Jobs).exitCode, provider::kExitServiceSpecificError);
}

TEST_F(SystemdBus, TheCheckerUnitStartsWhenNeededAndIsStoppedOnlyWhenRunning) {
    // kAuthCheckerUnit is not among the units the fixture registers, so the first two calls find
    // no such unit.
    const std::string checker = provider::kAuthCheckerUnit;
    // Not installed: nothing to stop; a needed one is a clear failure.
    manager_.SyncAuthCheckerUnit(false);
    EXPECT_THAT(Changes(), ElementsAreArray(std::vector<std::string>{}));
    try {
        manager_.SyncAuthCheckerUnit(true);
        FAIL() << "a checker that is not installed cannot start";
    } catch (const provider::ProviderError& error) {
        EXPECT_NE(error.Description().find(checker), std::string::npos) << error.Description();
    }

    bus_.SetUnit(checker, Unit{});
    bus_.ClearCalls();
    // Start once, then stop twice: the second stop finds the unit inactive, so the log holds one
    // StartUnit and one StopUnit.
    manager_.SyncAuthCheckerUnit(true);
    EXPECT_EQ(bus_.GetUnit(checker).activeState, "active");
    manager_.SyncAuthCheckerUnit(false);
    manager_.SyncAuthCheckerUnit(false);
    EXPECT_EQ(bus_.GetUnit(checker).activeState, "inactive");
    EXPECT_THAT(Changes(), ElementsAreArray({"StartUnit " + checker + " replace", "StopUnit " + checker + " replace"}));

    Unit failed;
    failed.activeState = "failed";
    failed.result = "exit-code";
    // A failed unit is not running, so asking for it to be stopped makes no call.
    bus_.SetUnit(checker, failed);
    bus_.ClearCalls();
    manager_.SyncAuthCheckerUnit(false);
    EXPECT_THAT(Changes(), ElementsAreArray(std::vector<std::string>{})) << "a failed checker is not running";
}

// Reading start modes carries the stored ones onto the units. Automatic becomes EnableUnitFiles
// and disabled becomes MaskUnitFiles, each followed by Reload, and a service with nothing stored
// keeps its unit's state.
TEST_F(SystemdBus, StartModesStoredBeforeSystemdRanTheServicesAreCarriedOntoTheUnitsOnce) {
    // The root ran under the provider's own supervisor: the web server automatic, the jobs
    // disabled, replication never set. Its units are as the package left them.
    provider::WriteStoredStartMode(ServiceId::Web, provider::kStartAutomatic);
    provider::WriteStoredStartMode(ServiceId::Jobs, provider::kStartDisabled);
    bus_.SetUnit(kHalyxUnit, WithFileState("enabled"));
    bus_.ClearCalls();

    EXPECT_EQ(manager_.StartMode(ServiceId::Web), provider::kStartAutomatic);
    EXPECT_EQ(manager_.StartMode(ServiceId::Jobs), provider::kStartDisabled);
    EXPECT_EQ(manager_.StartMode(ServiceId::Halyx), provider::kStartAutomatic) << "nothing stored: the unit stands";
    EXPECT_THAT(Changes(), ElementsAreArray({"EnableUnitFiles tessaro-server.service 0 0", "Reload",
                                             "MaskUnitFiles tessaro-jobsvc.service 0 0", "Reload"}));

    // Once only: an administrator's later change with systemctl stands, also for the next provider.
    bus_.SetUnit(kWebUnit, WithFileState("disabled"));
    bus_.ClearCalls();
    // A new manager on the same bus reads the unit's disabled state as manual and makes no calls.
    // The carry-over therefore happened only once, and its record outlives the first manager.
    provider::SystemdServiceManager next(bus_.Address(), [](const provider::ProviderContext&, ServiceId) {});
    EXPECT_EQ(next.StartMode(ServiceId::Web), provider::kStartManual);
    EXPECT_THAT(Changes(), ElementsAreArray(std::vector<std::string>{}));
}

// While the carry-over fails, the unit's own state is reported and StoredStartModesCarried stays
// false. The next StartMode then tries EnableUnitFiles again.
TEST_F(SystemdBus, ACarryingThatFailsIsTriedAgain) {
    provider::WriteStoredStartMode(ServiceId::Web, provider::kStartAutomatic);
    bus_.Fail("EnableUnitFiles");
    EXPECT_EQ(manager_.StartMode(ServiceId::Web), provider::kStartManual) << "the unit's state stands meanwhile";
    EXPECT_FALSE(provider::StoredStartModesCarried());
    bus_.ClearCalls();
    manager_.StartMode(ServiceId::Web);
    EXPECT_THAT(Changes(), ElementsAreArray({"EnableUnitFiles tessaro-server.service 0 0"}));
}

TEST_F(SystemdBus, AnUnreachableBusIsAClearFailure) {
    // The one-argument constructor is pointed at a socket path that does not exist. Query must
    // throw with systemd in the description and that path in the details.
    provider::SystemdServiceManager nowhere("unix:path=" + (root_.path() / "no-bus").string());
    try {
        nowhere.Query(Context(), ServiceId::Web);
        FAIL() << "no bus, no state";
    } catch (const provider::ProviderError& error) {
        EXPECT_NE(error.Description().find("systemd"), std::string::npos) << error.Description();
        EXPECT_NE(error.Details().find("no-bus"), std::string::npos) << error.Details();
    }
}

} // namespace
} // namespace provider_test
