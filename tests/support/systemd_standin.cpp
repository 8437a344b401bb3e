/*
 * Runs a private dbus-daemon from a generated config in a temporary folder and, on one sd-bus
 * connection to it, serves the systemd Manager object plus Unit and Service properties under
 * fallback paths for every unit a test has set. The constructor spawns the daemon, retries
 * connecting until its socket accepts, registers the vtables with a pointer to the shared State
 * and takes the well-known name, then starts a thread that pumps the bus. Handle and GetProperty
 * read and write State under its mutex, so SetUnit, Calls and Fail on the test thread steer what
 * bus clients see. The destructor stops the pump thread before killing the daemon.
 */
#include "tests/support/systemd_standin.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

// Passed to posix_spawnp so dbus-daemon inherits the test process's environment.
extern char** environ;

namespace testing_support {

namespace {

// Object path prefix for unit objects; unit names are escaped onto it by sd_bus_path_encode and
// recovered by sd_bus_path_decode.
constexpr char kUnitPrefix[] = "/org/freedesktop/systemd1/unit";
// D-Bus error name returned when a masked unit is enabled, started, restarted or reloaded.
constexpr char kMasked[] = "org.freedesktop.systemd1.UnitMasked";

} // namespace

// Everything the bus callbacks and the test thread share, held by shared_ptr so the pump thread's
// lambda keeps it alive; every field but stop is touched only under mutex.
struct SystemdStandIn::State {
    std::mutex mutex;
    // Units keyed by plain name; a name missing here makes a Manager call naming it fail with
    // NoSuchUnit and its object path unknown to FindUnit.
    std::map<std::string, Unit> units;
    // Each call as one text line in arrival order, refused calls included.
    std::vector<std::string> calls;
    // Member names Handle refuses with AccessDenied.
    std::set<std::string> failing;
    // Set by the destructor; the pump loop checks it between rounds, so shutdown may wait out one
    // 50 ms bus wait.
    std::atomic<bool> stop{false};
};

namespace {

using State = SystemdStandIn::State;

// Escapes a unit name into an object path below kUnitPrefix; if encoding fails it returns the bare
// prefix.
std::string UnitPath(const std::string& name) {
    char* path = nullptr;
    if (sd_bus_path_encode(kUnitPrefix, name.c_str(), &path) < 0) return kUnitPrefix;
    std::string text = path;
    std::free(path);
    return text;
}

// Reverses UnitPath; a path not below the prefix or not decodable yields an empty name.
std::string UnitOfPath(const char* path) {
    char* name = nullptr;
    if (sd_bus_path_decode(path, kUnitPrefix, &name) <= 0) return {};
    std::string text = name;
    std::free(name);
    return text;
}

// Copies each element of a string array argument and frees the strv sd-bus allocated; on a read
// error it returns an empty list, so the unit-file methods then act on no names.
std::vector<std::string> ReadStrings(sd_bus_message* m) {
    char** strv = nullptr;
    std::vector<std::string> list;
    if (sd_bus_message_read_strv(m, &strv) < 0) return list;
    for (char** item = strv; item && *item; ++item) {
        list.emplace_back(*item);
        std::free(*item);
    }
    std::free(strv);
    return list;
}

// Applies a scripted start outcome: startsAs becomes ActiveState, startResult the Result, and
// SubState follows from startsAs: "active" gives "running", "failed" gives "failed", anything else
// "dead".
void Started(SystemdStandIn::Unit& unit) {
    unit.activeState = unit.startsAs;
    unit.result = unit.startResult;
    unit.subState = unit.startsAs == "active" ? "running" : unit.startsAs == "failed" ? "failed" : "dead";
}

// Serves every Manager method: decodes the arguments by member, records them as one line, then
// under the mutex applies refusal, the unknown-unit check and the member's state change before
// replying. The lock is released before each successful reply is built; error returns leave
// unlocking to the unique_lock's destructor.
int Handle(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto& state = *static_cast<State*>(userdata);
    const std::string member = sd_bus_message_get_member(m);
    std::string call = member;
    std::vector<std::string> names;
    std::string mode;
    // Example: EnableUnitFiles with ["a.service"], runtime false, force true is recorded as
    // "EnableUnitFiles a.service 0 1".
    if (member == "EnableUnitFiles" || member == "MaskUnitFiles" || member == "DisableUnitFiles" ||
        member == "UnmaskUnitFiles") {
        names = ReadStrings(m);
        for (const auto& name : names) call += " " + name;
        int runtime = 0;
        int force = 0;
        if (member == "EnableUnitFiles" || member == "MaskUnitFiles") {
            // sd-bus reads D-Bus booleans into int, hence int rather than bool.
            sd_bus_message_read(m, "bb", &runtime, &force);
            call += " " + std::to_string(runtime) + " " + std::to_string(force);
        } else {
            sd_bus_message_read(m, "b", &runtime);
            call += " " + std::to_string(runtime);
        }
    } else if (member != "Reload") {
        const char* name = nullptr;
        sd_bus_message_read(m, "s", &name);
        // A null name from a failed read is still recorded, as an empty argument.
        names.emplace_back(name ? name : "");
        call += " " + names.back();
        // The job methods also carry a mode string, recorded after the name.
        if (member != "LoadUnit" && member != "GetUnitFileState") {
            const char* text = nullptr;
            sd_bus_message_read(m, "s", &text);
            mode = text ? text : "";
            call += " " + mode;
        }
    }

    std::unique_lock lock(state.mutex);
    // Recorded before the refusal and lookup checks, so Calls also lists calls that failed.
    state.calls.push_back(call);
    if (state.failing.count(member)) {
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "The stand-in refuses this call.");
    }
    // Every named unit must be set in advance; one unknown name fails the whole call before any
    // unit changes.
    for (const auto& name : names) {
        if (!state.units.count(name)) {
            return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not loaded.", name.c_str());
        }
    }
    if (member == "LoadUnit") {
        lock.unlock();
        // The returned path answers property reads through FindUnit only while the unit stays in
        // units.
        return sd_bus_reply_method_return(m, "o", UnitPath(names[0]).c_str());
    }
    if (member == "GetUnitFileState") {
        // Copied under the lock, since the reply is built after unlocking.
        const std::string fileState = state.units[names[0]].fileState;
        lock.unlock();
        return sd_bus_reply_method_return(m, "s", fileState.c_str());
    }
    // Reload changes no state; it is only recorded.
    if (member == "Reload") {
        lock.unlock();
        return sd_bus_reply_method_return(m, "");
    }
    if (member == "EnableUnitFiles") {
        // All names are checked before any is enabled, so one masked unit in the list leaves every
        // listed unit's file state unchanged.
        for (const auto& name : names) {
            if (state.units[name].fileState == "masked") {
                return sd_bus_error_setf(error, kMasked, "Unit file %s is masked.", name.c_str());
            }
        }
        for (const auto& name : names) state.units[name].fileState = "enabled";
        lock.unlock();
        // Replies with the boolean true and an empty change array.
        return sd_bus_reply_method_return(m, "ba(sss)", 1, 0);
    }
    // Masking always masks; unmasking only turns "masked" into "disabled"; disabling only turns
    // "enabled" into "disabled". Other states stay: disabling a "static" unit leaves it "static".
    if (member == "DisableUnitFiles" || member == "MaskUnitFiles" || member == "UnmaskUnitFiles") {
        for (const auto& name : names) {
            auto& fileState = state.units[name].fileState;
            if (member == "MaskUnitFiles") fileState = "masked";
            else if (member == "UnmaskUnitFiles" && fileState == "masked") fileState = "disabled";
            else if (member == "DisableUnitFiles" && fileState == "enabled") fileState = "disabled";
        }
        lock.unlock();
        return sd_bus_reply_method_return(m, "a(sss)", 0);
    }
    // StartUnit, StopUnit, RestartUnit, ReloadOrRestartUnit.
    auto& unit = state.units[names[0]];
    // Stopping works on a masked unit; the other job methods are refused.
    if (member != "StopUnit" && unit.fileState == "masked") {
        return sd_bus_error_setf(error, kMasked, "Unit %s is masked.", names[0].c_str());
    }
    // A stop always ends in inactive, dead and success, whatever the unit's scripted values.
    if (member == "StopUnit") {
        unit.activeState = "inactive";
        unit.subState = "dead";
        unit.result = "success";
    } else {
        Started(unit);
    }
    lock.unlock();
    // Every job reply names the same job path, and the Job property never shows a pending job, so
    // clients see the new state at once.
    return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
}

// Fallback lookup for both unit vtables: it claims a path only when its decoded name is a set
// unit, handing back State as the object's userdata; returning 0 makes sd-bus treat the path as
// unknown.
int FindUnit(sd_bus*, const char* path, const char*, void* userdata, void** found, sd_bus_error*) {
    auto& state = *static_cast<State*>(userdata);
    std::lock_guard lock(state.mutex);
    if (!state.units.count(UnitOfPath(path))) return 0;
    *found = userdata;
    return 1;
}

// Copies the unit under the lock and builds the reply after releasing it. Job is always (0, "/"),
// ExecMainStatus is the scripted integer, and any other name falls through the chain to Result,
// which the Service vtable's Result entry relies on.
int GetProperty(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply, void* userdata,
                sd_bus_error* error) {
    auto& state = *static_cast<State*>(userdata);
    std::unique_lock lock(state.mutex);
    const auto found = state.units.find(UnitOfPath(path));
    if (found == state.units.end()) return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_OBJECT, "no such unit");
    const SystemdStandIn::Unit unit = found->second;
    lock.unlock();
    const std::string name = property;
    if (name == "Job") return sd_bus_message_append(reply, "(uo)", 0u, "/");
    if (name == "ExecMainStatus") return sd_bus_message_append(reply, "i", unit.execMainStatus);
    const std::string& text = name == "LoadState"     ? unit.loadState
                              : name == "ActiveState" ? unit.activeState
                              : name == "SubState"    ? unit.subState
                                                      : unit.result;
    return sd_bus_message_append(reply, "s", text.c_str());
}

// Signatures here must match the reads in Handle: "asbb" is why Enable and Mask read two booleans,
// "asb" why Disable and Unmask read one.
const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("LoadUnit", "s", "o", Handle, 0),
    SD_BUS_METHOD("GetUnitFileState", "s", "s", Handle, 0),
    SD_BUS_METHOD("EnableUnitFiles", "asbb", "ba(sss)", Handle, 0),
    SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", Handle, 0),
    SD_BUS_METHOD("MaskUnitFiles", "asbb", "a(sss)", Handle, 0),
    SD_BUS_METHOD("UnmaskUnitFiles", "asb", "a(sss)", Handle, 0),
    SD_BUS_METHOD("Reload", "", "", Handle, 0),
    SD_BUS_METHOD("StartUnit", "ss", "o", Handle, 0),
    SD_BUS_METHOD("StopUnit", "ss", "o", Handle, 0),
    SD_BUS_METHOD("RestartUnit", "ss", "o", Handle, 0),
    SD_BUS_METHOD("ReloadOrRestartUnit", "ss", "o", Handle, 0),
    SD_BUS_VTABLE_END,
};

// Served at every unit path under the prefix, resolved through FindUnit.
const sd_bus_vtable kUnit[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LoadState", "s", GetProperty, 0, 0),
    SD_BUS_PROPERTY("ActiveState", "s", GetProperty, 0, 0),
    SD_BUS_PROPERTY("SubState", "s", GetProperty, 0, 0),
    SD_BUS_PROPERTY("Job", "(uo)", GetProperty, 0, 0),
    SD_BUS_VTABLE_END,
};

// A second interface at the same fallback paths; GetProperty tells properties apart by name only.
const sd_bus_vtable kService[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Result", "s", GetProperty, 0, 0),
    SD_BUS_PROPERTY("ExecMainStatus", "i", GetProperty, 0, 0),
    SD_BUS_VTABLE_END,
};

} // namespace

SystemdStandIn::SystemdStandIn() : state_(std::make_shared<State>()) {
    const auto socket = folder_.path() / "bus";
    // The policy lets any connection own any name and send anywhere, so this connection can take
    // the systemd name.
    const auto config = folder_.write("bus.conf",
                                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                      "<busconfig>\n"
                                      "  <listen>unix:path=" + socket.string() + "</listen>\n"
                                      "  <auth>EXTERNAL</auth>\n"
                                      "  <policy context=\"default\">\n"
                                      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                      "    <allow eavesdrop=\"true\"/>\n"
                                      "    <allow own=\"*\"/>\n"
                                      "  </policy>\n"
                                      "</busconfig>\n");
    const std::string configArgument = "--config-file=" + config.string();
    char* const arguments[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArgument.c_str()),
                               const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
    // The bus's complaints about resource limits it may not raise are no concern of the tests.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's standard error goes to /dev/null; its standard output stays the test's.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Searches PATH; --nofork keeps the spawned pid the daemon itself, so the destructor's kill
    // reaches it.
    const int spawned = ::posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        daemon_ = -1;
        throw std::runtime_error("dbus-daemon cannot be run");
    }
    address_ = "unix:path=" + socket.string();

    // The service's own connection, made ready here so that the name is owned once we return.
    sd_bus* bus = nullptr;
    // The daemon creates its socket some time after spawning, so connecting is retried every 10 ms
    // for up to 10 seconds, each try on a fresh bus object.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        int result = sd_bus_new(&bus);
        if (result >= 0) result = sd_bus_set_address(bus, address_.c_str());
        // Makes sd_bus_start perform the Hello handshake, so the connection gets a unique name and
        // may request a well-known one.
        if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
        if (result >= 0) result = sd_bus_start(bus);
        if (result >= 0) break;
        bus = sd_bus_unref(bus);
        // The daemon is killed and reaped here because a throwing constructor never runs the
        // destructor.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
            daemon_ = -1;
            throw std::runtime_error("the private bus did not come up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    State* state = state_.get();
    // Both fallback vtables share the prefix and FindUnit; the State pointer is every callback's
    // userdata.
    if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                                 kManager, state) < 0 ||
        sd_bus_add_fallback_vtable(bus, nullptr, kUnitPrefix, "org.freedesktop.systemd1.Unit", kUnit, FindUnit, state) <
            0 ||
        sd_bus_add_fallback_vtable(bus, nullptr, kUnitPrefix, "org.freedesktop.systemd1.Service", kService, FindUnit,
                                   state) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.systemd1", 0) < 0) {
        sd_bus_flush_close_unref(bus);
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
        daemon_ = -1;
        throw std::runtime_error("the stand-in cannot register org.freedesktop.systemd1");
    }
    // From here the thread owns bus and holds its own reference to State; all callbacks run on it.
    loop_ = std::thread([bus, state = state_] {
        while (!state->stop.load()) {
            const int result = sd_bus_process(bus, nullptr);
            // A processing error ends the pump and closes the connection.
            if (result < 0) break;
            // Positive means more may be queued, so it processes again before waiting.
            if (result > 0) continue;
            // Waits at most 50 ms so the stop flag is checked at least that often.
            sd_bus_wait(bus, 50 * 1000);
        }
        sd_bus_flush_close_unref(bus);
    });
}

// The pump thread is joined first so its connection is flushed and closed before the daemon goes
// away.
SystemdStandIn::~SystemdStandIn() {
    state_->stop.store(true);
    if (loop_.joinable()) loop_.join();
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
    }
}

void SystemdStandIn::SetUnit(const std::string& name, const Unit& unit) {
    std::lock_guard lock(state_->mutex);
    state_->units[name] = unit;
}

SystemdStandIn::Unit SystemdStandIn::GetUnit(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    // operator[] inserts a default Unit for an unknown name, after which bus calls treat that name
    // as known.
    return state_->units[name];
}

// Returns a copy, so later calls do not change a list already taken.
std::vector<std::string> SystemdStandIn::Calls() {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

void SystemdStandIn::ClearCalls() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
}

// Nothing removes a member from the set, so it fails for the rest of the object's life.
void SystemdStandIn::Fail(const std::string& member) {
    std::lock_guard lock(state_->mutex);
    state_->failing.insert(member);
}

} // namespace testing_support
