#pragma once

// Test layers over a real provider connection, for faults and observations the real server does
// not offer: a connection that passes every call on (tests override the calls they change) and
// a locator that lays such a layer over every connection it opens.

#include "platform/wmi/class_def.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/services.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

class ForwardingServices : public platform::wmi::Services {
public:
    using Object = platform::wmi::Object;
    using CallContext = platform::wmi::CallContext;

    explicit ForwardingServices(std::shared_ptr<platform::wmi::Services> inner) : inner_(std::move(inner)) {}

    std::string NamespacePath() const override { return inner_->NamespacePath(); }
    std::shared_ptr<const platform::wmi::ClassDef> GetClass(std::string_view name) override {
        return inner_->GetClass(name);
    }
    Object GetInstance(std::string_view path) override { return inner_->GetInstance(path); }
    std::vector<Object> EnumerateInstances(std::string_view name) override { return inner_->EnumerateInstances(name); }
    Object ExecMethod(std::string_view path, std::string_view method, const std::optional<Object>& in,
                      const CallContext& context) override {
        return inner_->ExecMethod(path, method, in, context);
    }
    std::shared_ptr<platform::wmi::CallResult> ExecMethodAsync(std::string_view path, std::string_view method,
                                                               const std::optional<Object>& in,
                                                               const CallContext& context) override {
        return inner_->ExecMethodAsync(path, method, in, context);
    }

protected:
    /// The instance at `path`, with `version` as the server's version when `path` names the
    /// version record and `version` is not empty.
    Object GetInstanceReportingVersion(std::string_view path, const std::string& version) {
        Object object = inner_->GetInstance(path);
        if (!version.empty() && path.rfind("Tessaro_VersionInfo", 0) == 0)
            object.Put("Version", platform::wmi::Value::String(version));
        return object;
    }

private:
    std::shared_ptr<platform::wmi::Services> inner_;
};

/// Opens connections through `inner` and hands each to `wrap`, whose result the caller gets.
class InterposingLocator final : public platform::wmi::Locator {
public:
    using Wrap = std::function<std::shared_ptr<platform::wmi::Services>(std::shared_ptr<platform::wmi::Services>)>;

    InterposingLocator(platform::wmi::Locator& inner, Wrap wrap) : inner_(inner), wrap_(std::move(wrap)) {}
    std::shared_ptr<platform::wmi::Services> ConnectServer(std::string_view path,
                                                           const platform::wmi::ConnectOptions& options) override {
        return wrap_(inner_.ConnectServer(path, options));
    }

private:
    platform::wmi::Locator& inner_;
    Wrap wrap_;
};

} // namespace testing_support
