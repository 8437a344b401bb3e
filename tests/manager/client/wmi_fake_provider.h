#pragma once

// A scripted provider for the faults the real one cannot produce on demand: a dropped connection
// before a call, a refused delegation, error objects of any class. Class definitions come from the
// provider's schema file; instances and method behaviour are whatever the test puts in.

#include "platform/wmi/locator.h"
#include "platform/wmi/schema.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wmi_fake {

using namespace platform::wmi;

inline const Schema& TessaroSchema() {
    static const Schema schema = Schema::Load(TESSARO_SCHEMA_FILE);
    return schema;
}

/// An instance of a schema class with the given property values.
inline Object MakeInstance(std::string_view className, const std::vector<std::pair<std::string, Value>>& values = {}) {
    Object object = TessaroSchema().Get(className)->SpawnInstance();
    for (const auto& [name, value] : values) object.Put(name, value);
    return object;
}

/// A Tessaro_ExtendedError object.
inline std::shared_ptr<const Object> ExtendedError(const std::string& description, const std::string& summary,
                                                   const std::string& details, std::uint32_t reason) {
    return std::make_shared<const Object>(MakeInstance("Tessaro_ExtendedError", {{"Description", Value::String(description)},
                                                                                  {"Summary", Value::String(summary)},
                                                                                  {"Details", Value::String(details)},
                                                                                  {"ProbableReason", Value::UInt32(reason)}}));
}

/// A call result the test completes.
class FakeCallResult final : public CallResult {
public:
    bool Wait(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        if (timeout.count() < 0) changed_.wait(lock, [&] { return ended_; });
        else changed_.wait_for(lock, timeout, [&] { return ended_; });
        return ended_;
    }
    Object Result() override {
        std::lock_guard lock(mutex_);
        if (!ended_) throw CallFailure(WBEM_E_INVALID_OPERATION, "still running");
        if (failure_) throw *failure_;
        return *result_;
    }
    void Complete(Object result) {
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
        ended_ = true;
        changed_.notify_all();
    }
    void Fail(CallFailure failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
        ended_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::optional<Object> result_;
    std::optional<CallFailure> failure_;
};

/// What the provider holds and what it was asked; shared by every connection the locator makes.
struct FakeProvider {
    using MethodHandler = std::function<Object(std::string_view path, std::string_view method,
                                               const std::optional<Object>& in, const CallContext& context)>;

    /// Instances by path text (relative, as the console asks for them).
    std::map<std::string, Object> instances;
    /// Answers ExecMethod and, when `asyncResult` is unset, ExecMethodAsync.
    MethodHandler method;
    /// Returned by ExecMethodAsync when set.
    std::shared_ptr<FakeCallResult> asyncResult;

    /// Failures thrown, in order, by the next calls on any connection before they do anything.
    std::deque<CallFailure> faults;
    /// Every call on a connection made at that impersonation level fails with the code.
    std::map<std::uint32_t, HRESULT> levelFailures;
    /// Failures of the next ConnectServer calls, in order.
    std::deque<HRESULT> connectFailures;

    /// One entry per ConnectServer that succeeded.
    std::vector<std::uint32_t> connectLevels;
    std::vector<std::string> connectPaths;
    /// One line per call that reached the provider, e.g. "GetClass __SystemClass".
    std::vector<std::string> calls;
    std::optional<Object> lastIn;
    CallContext lastContext;

    std::size_t CountCalls(const std::string& line) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), line));
    }
};

class FakeServices final : public Services {
public:
    FakeServices(FakeProvider& provider, std::string path, std::uint32_t level)
        : provider_(provider), path_(std::move(path)), level_(level) {}

    std::string NamespacePath() const override { return path_; }

    std::shared_ptr<const ClassDef> GetClass(std::string_view className) override {
        Enter("GetClass " + std::string(className));
        auto definition = TessaroSchema().Find(className);
        if (!definition) throw CallFailure(WBEM_E_INVALID_CLASS, "no class " + std::string(className));
        return definition;
    }

    Object GetInstance(std::string_view path) override {
        Enter("GetInstance " + std::string(path));
        const auto found = provider_.instances.find(std::string(path));
        if (found == provider_.instances.end()) throw CallFailure(WBEM_E_NOT_FOUND, "no instance " + std::string(path));
        return found->second;
    }

    std::vector<Object> EnumerateInstances(std::string_view className) override {
        Enter("EnumerateInstances " + std::string(className));
        std::vector<Object> result;
        for (const auto& [path, object] : provider_.instances) {
            if (object.InheritsFrom(className)) result.push_back(object);
        }
        return result;
    }

    Object ExecMethod(std::string_view path, std::string_view method, const std::optional<Object>& in,
                      const CallContext& context) override {
        Enter("ExecMethod " + std::string(path) + "." + std::string(method));
        provider_.lastIn = in;
        provider_.lastContext = context;
        return provider_.method(path, method, in, context);
    }

    std::shared_ptr<CallResult> ExecMethodAsync(std::string_view path, std::string_view method,
                                                const std::optional<Object>& in, const CallContext& context) override {
        Enter("ExecMethodAsync " + std::string(path) + "." + std::string(method));
        provider_.lastIn = in;
        provider_.lastContext = context;
        if (provider_.asyncResult) return provider_.asyncResult;
        auto result = std::make_shared<FakeCallResult>();
        result->Complete(provider_.method(path, method, in, context));
        return result;
    }

private:
    void Enter(std::string line) {
        provider_.calls.push_back(std::move(line));
        if (!provider_.faults.empty()) {
            CallFailure fault = provider_.faults.front();
            provider_.faults.pop_front();
            throw fault;
        }
        if (const auto failure = provider_.levelFailures.find(level_); failure != provider_.levelFailures.end()) {
            throw CallFailure(failure->second, "refused at this impersonation level");
        }
    }

    FakeProvider& provider_;
    std::string path_;
    std::uint32_t level_;
};

class FakeLocator final : public Locator {
public:
    explicit FakeLocator(FakeProvider& provider) : provider_(provider) {}

    std::shared_ptr<Services> ConnectServer(std::string_view namespacePath, const ConnectOptions& options) override {
        if (!provider_.connectFailures.empty()) {
            const HRESULT failure = provider_.connectFailures.front();
            provider_.connectFailures.pop_front();
            throw CallFailure(failure, "cannot reach " + std::string(namespacePath));
        }
        provider_.connectLevels.push_back(options.impersonationLevel);
        provider_.connectPaths.emplace_back(namespacePath);
        return std::make_shared<FakeServices>(provider_, std::string(namespacePath), options.impersonationLevel);
    }

private:
    FakeProvider& provider_;
};

/// Installs a fake locator for the lifetime of the object.
class ScopedFakeLocator {
public:
    explicit ScopedFakeLocator(FakeProvider& provider) : locator_(provider) { SetLocator(&locator_); }
    ~ScopedFakeLocator() { SetLocator(nullptr); }
    ScopedFakeLocator(const ScopedFakeLocator&) = delete;
    ScopedFakeLocator& operator=(const ScopedFakeLocator&) = delete;

private:
    FakeLocator locator_;
};

} // namespace wmi_fake
