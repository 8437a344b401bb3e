#pragma once

// A CModel over the scripted provider for the job and backup protocol tests: methods answer from
// per-method scripts, the test sees every method call and which in-parameters were set, and a
// monitor that waits for activities by polling.

#include "manager/client/model.h"
#include "model_event_log.h"
#include "session_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace scripted_model {

using namespace wmi_fake;
using Values = std::vector<std::pair<std::string, Value>>;

/// Records whether each call it is given reports progress. The scripted calls have ended before
/// they are handed over, so one look raises a failure as a waiting monitor would.
class PollingMonitor : public IcAsyncCallMonitor {
public:
    void Run(IcAsyncCallStatus& call) override {
        progress.push_back(call.HasProgress());
        if (!call.IsCompleted()) throw SimpleException::FromText("The scripted call is still running.");
    }
    std::vector<bool> progress;
};

class ScriptedModelTest : public ::testing::Test {
protected:
    /// Fills the out-parameters of one method call.
    using Script = std::function<void(Object& out, const std::optional<Object>& in)>;

    ScriptedModelTest() {
        model.Subscribe(&log);
        scripted.provider.method = [this](std::string_view path, std::string_view method,
                                          const std::optional<Object>& in, const CallContext&) {
            methodCalls.push_back(std::string(path) + " " + std::string(method));
            const std::string className(path.substr(0, path.find('.')));
            Object out = TessaroSchema().Get(className)->GetMethod(method).SpawnOutParameters();
            if (const auto script = scripts.find(std::string(method)); script != scripts.end()) script->second(out, in);
            return out;
        };
    }

    /// The names of the in-parameters of the last call that are not NULL, in declaration order.
    std::vector<std::string> Sent() const {
        std::vector<std::string> names;
        if (!scripted.provider.lastIn) return names;
        const Object& in = *scripted.provider.lastIn;
        for (const auto& property : in.Class().Properties()) {
            if (!in.IsNull(property.name)) names.push_back(property.name);
        }
        return names;
    }

    Value LastIn(const char* name) const { return scripted.provider.lastIn->Get(name); }

    testing_support::TempRoot root;
    session_test::ScriptedServer scripted{"3.9.1"};
    CModel model;
    model_test::EventLog log;
    std::map<std::string, Script> scripts;
    /// "path method" of every method call that reached the provider.
    std::vector<std::string> methodCalls;
};

} // namespace scripted_model
