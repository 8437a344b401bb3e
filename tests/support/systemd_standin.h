#pragma once

// A stand-in for systemd's D-Bus interface: a private dbus-daemon on a socket in a temporary
// folder and, on it, the name org.freedesktop.systemd1 answering the Manager methods the
// provider uses (LoadUnit, GetUnitFileState, Enable/Disable/Mask/UnmaskUnitFiles, Reload,
// Start/Stop/Restart/ReloadOrRestartUnit) and the Unit and Service properties of each unit
// (LoadState, ActiveState, SubState, Job, Result, ExecMainStatus). It records every method
// call and keeps the unit states the calls lead to; a test may script them and make a method
// fail.

#include "tests/support/temp_root.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace testing_support {

class SystemdStandIn {
public:
    struct Unit {
        std::string fileState = "disabled";  // enabled, disabled, masked, ...
        std::string loadState = "loaded";
        std::string activeState = "inactive";
        std::string subState = "dead";
        std::string result = "success";
        std::int32_t execMainStatus = 0;
        /// What a start leads to: the unit's states after StartUnit (active/running by default).
        std::string startsAs = "active";
        std::string startResult = "success";
    };

    /// Starts the bus and the service; throws std::runtime_error when dbus-daemon cannot run.
    SystemdStandIn();
    ~SystemdStandIn();
    SystemdStandIn(const SystemdStandIn&) = delete;
    SystemdStandIn& operator=(const SystemdStandIn&) = delete;

    /// The bus address ("unix:path=...").
    const std::string& Address() const { return address_; }

    void SetUnit(const std::string& name, const Unit& unit);
    Unit GetUnit(const std::string& name);

    /// Calls in order, each as "Member arg1 arg2..." (string arguments and booleans as 0/1).
    std::vector<std::string> Calls();
    void ClearCalls();
    /// Every later call of `member` fails with org.freedesktop.DBus.Error.AccessDenied.
    void Fail(const std::string& member);

    // For the bus callbacks.
    struct State;

private:
    TempDir folder_;
    std::string address_;
    pid_t daemon_ = -1;
    std::shared_ptr<State> state_;
    std::thread loop_;
};

} // namespace testing_support
