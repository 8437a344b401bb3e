#pragma once

// A CModel over the real provider on a temporary root, with a headless monitor for its
// activities, for the round trips of the job and backup tests.

#include "manager/client/async_call_monitor_headless.h"
#include "manager/client/model.h"
#include "model_event_log.h"
#include "platform/base/ui_thread.h"
#include "session_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#ifdef TESSARO_HAVE_PROVIDER

namespace real_model {

class RealModelTest : public ::testing::Test {
protected:
    RealModelTest() {
        platform::SetUiDispatcher(&ui);
        model.Subscribe(&log);
    }
    ~RealModelTest() override { platform::SetUiDispatcher(nullptr); }

    /// The folder the provider maps drive C: to.
    std::filesystem::path DriveC() { return server.Provider().Layout().repositories.parent_path(); }

    static HeadlessAsyncCallMonitor::Options MonitorOptions() {
        HeadlessAsyncCallMonitor::Options options;
        options.pollInterval = std::chrono::milliseconds(20);
        options.timeout = std::chrono::seconds(60);
        return options;
    }

    session_test::InProcessServer server;
    platform::QueuedUiDispatcher ui;
    CModel model;
    model_test::EventLog log;
    HeadlessAsyncCallMonitor monitor{ui, MonitorOptions()};
};

} // namespace real_model

#endif
