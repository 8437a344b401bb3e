#pragma once

// A model over a scripted provider of a chosen version whose methods record what they were sent
// and answer from a script, for the server settings, services and certificates tests.

#include "manager/client/model.h"
#include "session_fixtures.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace settings_test {

namespace wmi = platform::wmi;

/// The text of one value as the tests write it: true/false, decimal integers, strings as they
/// are, arrays as [a,b], embedded objects as {...}.
inline std::string ValueText(const wmi::Value& value) {
    if (value.IsNull()) return "NULL";
    switch (value.Type()) {
    case wmi::CIM_BOOLEAN: return value.GetBoolean() ? "true" : "false";
    case wmi::CIM_UINT32: return std::to_string(value.GetUInt32());
    case wmi::CIM_STRING:
    case wmi::CIM_DATETIME: return value.GetString();
    case wmi::CIM_STRING | wmi::CIM_FLAG_ARRAY: {
        std::string text = "[";
        for (const std::string& item : value.GetStringArray()) text += (text.size() > 1 ? "," : "") + item;
        return text + "]";
    }
    default: return value.Describe();
    }
}

/// Every non-NULL property of an object as "Name=value", in class order, joined by "; ".
inline std::string Describe(const wmi::Object& object) {
    std::string text;
    const auto& properties = object.Class().Properties();
    for (std::size_t index = 0; index < properties.size(); ++index) {
        const wmi::Value& value = object.ValueAt(index);
        if (value.IsNull()) continue;
        if (!text.empty()) text += "; ";
        text += properties[index].name + "=" + ValueText(value);
    }
    return text;
}

/// Counts OnServerSettingsChanged.
class SettingsListener : public IcModelEvents {
public:
    void OnServerSettingsChanged() override { ++settingsChanged; }
    int settingsChanged = 0;
};

/// The path of the web server's instance, as the console must ask for it.
inline constexpr const char* kWebServerPath = "Tessaro_Service.Name=\"TessaroServer\"";

class ScriptedModel {
public:
    explicit ScriptedModel(const std::string& version = "3.9.1") : scripted(version) {
        scripted.provider.method = [this](std::string_view path, std::string_view method,
                                          const std::optional<wmi::Object>& in, const wmi::CallContext&) {
            calls.push_back(std::string(path) + "." + std::string(method) + "(" + (in ? Describe(*in) : "") + ")");
            if (!failures.empty()) {
                wmi::CallFailure failure = failures.front();
                failures.pop_front();
                throw failure;
            }
            const std::string className(path.substr(0, path.find('.')));
            wmi::Object out = wmi_fake::TessaroSchema().Get(className)->GetMethod(method).SpawnOutParameters();
            if (!returns.empty()) {
                out.Put("ReturnValue", returns.front());
                returns.pop_front();
            }
            return out;
        };
        model.Connect("", /*deferred=*/true);
        model.Subscribe(&listener);
    }
    ~ScriptedModel() { model.Unsubscribe(&listener); }

    /// Puts an instance at its path, replacing one there.
    void Put(const std::string& path, wmi::Object object) {
        scripted.provider.instances.insert_or_assign(path, std::move(object));
    }

    testing_support::TempRoot root;
    session_test::ScriptedServer scripted;
    CModel model;
    SettingsListener listener;
    /// One line per method call: path.Method(in-parameters).
    std::vector<std::string> calls;
    /// ReturnValue of the next calls, in order; none leaves it NULL.
    std::deque<wmi::Value> returns;
    /// Failures of the next calls, in order, before any answer.
    std::deque<wmi::CallFailure> failures;
};

} // namespace settings_test
