// The root's command rules: the service queues of Start, Stop and Restart, the enabled state of
// the commands, and the start page's link addresses.

#include "manager/snapin/root_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using root_commands::Link;

/// Queue entries written as "stop HTTP service" for readable failures.
std::vector<std::string> Describe(const std::vector<ServiceOperation>& queue) {
    std::vector<std::string> out;
    // Any kind that is neither Stop nor Start is written as "restart ", so an unexpected kind
    // would show up as a restart entry rather than fail here.
    for (const ServiceOperation& operation : queue)
        out.push_back(std::string(operation.kind == ServiceOperationKind::Stop    ? "stop "
                                  : operation.kind == ServiceOperationKind::Start ? "start "
                                                                                  : "restart ") +
                      operation.service->Label());
    return out;
}

// Sets only the connection flag and the service fields; the defaults give a present job service at
// state 4 and start mode 2, the same pair the "all running" case passes for HTTP and HALYX.
RootState Services(std::uint32_t http, std::uint32_t halyx, std::uint32_t halyxMode, bool jobs = true,
                   std::uint32_t job = 4, std::uint32_t jobMode = 2) {
    RootState state;
    state.connected = true;
    state.httpState = http;
    state.halyxState = halyx;
    state.halyxStartMode = halyxMode;
    state.jobServicePresent = jobs;
    state.jobState = job;
    state.jobStartMode = jobMode;
    return state;
}

// The queues are compared as ordered lists, so both membership and order matter: in the restart
// queue of "all running", HTTP stops first and starts last, and each HALYX or job stop is followed
// at once by its own start.
TEST(RootCommands, ServiceQueues) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        RootState state;
        V start, stop, restart;
    };
    // "HALYX and jobs disabled" passes start mode 4 for both, and those stopped services drop out
    // of every queue. "pending states" puts HTTP at 2 in the stop queue, while HALYX and jobs at 3
    // land in the start queue.
    const Case cases[] = {
        {"all running", Services(4, 4, 2),
         V{},
         V{"stop HTTP service", "stop HALYX service", "stop Background Job service"},
         V{"stop HTTP service", "stop HALYX service", "start HALYX service", "stop Background Job service",
           "start Background Job service", "start HTTP service"}},
        {"all stopped", Services(1, 1, 2, true, 1, 3),
         V{"start HTTP service", "start HALYX service", "start Background Job service"},
         V{},
         V{"start HALYX service", "start Background Job service", "start HTTP service"}},
        {"HALYX and jobs disabled", Services(1, 1, 4, true, 1, 4),
         V{"start HTTP service"},
         V{},
         V{"start HTTP service"}},
        {"no background jobs", Services(4, 4, 2, false, 1, 2),
         V{},
         V{"stop HTTP service", "stop HALYX service"},
         V{"stop HTTP service", "stop HALYX service", "start HALYX service", "start HTTP service"}},
        {"pending states", Services(2, 3, 2, true, 3, 2),
         V{"start HALYX service", "start Background Job service"},
         V{"stop HTTP service"},
         V{"stop HTTP service", "start HALYX service", "start Background Job service", "start HTTP service"}},
    };
    for (const Case& c : cases) {
        // The case name is attached to any failure inside this iteration, so a mismatch says which
        // state produced it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(root_commands::StartQueue(c.state)), c.start);
        EXPECT_EQ(Describe(root_commands::StopQueue(c.state)), c.stop);
        EXPECT_EQ(Describe(root_commands::RestartQueue(c.state)), c.restart);
    }
}

TEST(RootCommands, EnabledCommands) {
    using namespace root_commands;
    // Built from a stopped state with only the connection cleared, so "not connected" differs from
    // a stopped server in one flag, yet every service command and Properties turn off.
    RootState offline = Services(1, 1, 2);
    offline.connected = false;
    struct Case {
        const char* name;
        RootState state;
        bool start, stop, restart, properties;
    };
    // A stopped HALYX with start mode 4 does not enable Start on its own: in the third case Start
    // stays off while HTTP runs. In the fourth case Start is on because HTTP itself is stopped.
    const Case cases[] = {
        {"running", Services(4, 4, 2), false, true, true, true},
        {"stopped", Services(1, 1, 2, true, 1, 2), true, false, false, true},
        {"only a disabled HALYX could start", Services(4, 1, 4, false), false, true, true, true},
        {"stopped, jobs absent, HALYX disabled", Services(1, 1, 4, false), true, false, false, true},
        {"not connected", offline, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsEnabled(kStart, c.state), c.start);
        EXPECT_EQ(IsEnabled(kStop, c.state), c.stop);
        EXPECT_EQ(IsEnabled(kRestart, c.state), c.restart);
        EXPECT_EQ(IsEnabled(kProperties, c.state), c.properties);
        // These three commands are expected to be enabled in every case, including the
        // disconnected one.
        for (std::int32_t always : {kStartCommandPrompt, kConnectToComputer, kStartPowerShell})
            EXPECT_TRUE(IsEnabled(always, c.state)) << always;
    }
}

TEST(RootCommands, LinkAddresses) {
    // The scheme and name are matched without regard to case. The address must be whole, including
    // the trailing slash. Any http or https address is External. Other schemes, unknown names and
    // the empty string give None.
    const std::pair<const char*, Link> cases[] = {
        {"tessaro://Browse/", Link::Browse},
        {"TESSARO://browse/", Link::Browse}, // the keyboard hands over the normalised form
        {"tessaro://createuser/", Link::CreateUser},
        {"tessaro://CreateGroup/", Link::CreateGroup},
        {"tessaro://CreateRepository/", Link::CreateRepository},
        {"tessaro://ImportRepository/", Link::ImportRepository},
        {"tessaro://ProvideFeedback/", Link::ProvideFeedback},
        {"tessaro://SubscribeForUpdates/", Link::SubscribeForUpdates},
        {"tessaro://VersionInfo/", Link::VersionInfo},
        {"tessaro://OpenEventViewer/", Link::OpenEventViewer},
        {"tessaro://ConfigureLogging/", Link::ConfigureLogging},
        {"tessaro://ConfigureAuth/", Link::ConfigureAuth},
        {"tessaro://ServerUpdate/", Link::ServerUpdate},
        {"tessaro://ConnectToComputer/", Link::ConnectToComputer},
        {"tessaro://EnableHalyxService/", Link::EnableHalyxService},
        {"https://help.tessaro-server.com/kb/x", Link::External},
        {"http://srv1/svn/", Link::External},
        {"tessaro://Browse", Link::None},          // whole addresses only
        {"tessaro://Browse/extra", Link::None},
        {"tessaro://Unknown/", Link::None},
        {"file:///etc/passwd", Link::None},
        {"", Link::None},
    };
    // The address is streamed into the failure message so the failing row can be identified.
    for (const auto& [url, link] : cases) EXPECT_EQ(root_commands::ParseLink(url), link) << url;
}

} // namespace
