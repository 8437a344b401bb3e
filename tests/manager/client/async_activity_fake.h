#pragma once

// A scripted provider for activity tests: a connected WMIConnection over the fake provider, a
// slow asynchronous call that the test ends, and scripted answers of Tessaro_Activity.GetStatus
// and Cancel (a status, a NULL percentage, no status, a failing poll).

#include "manager/client/remote_activity.h"
#include "manager/client/wmi_class.h"
#include "manager/client/wmi_connection.h"
#include "tests/manager/client/wmi_fake_provider.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace activity_fake {

using namespace wmi_fake;

inline constexpr const char* kRepositoryPath = "Tessaro_Repository.Name=\"alpha\"";

/// One answer of Tessaro_Activity.GetStatus.
struct StatusAnswer {
    enum class Kind { NoStatus, Status, Failure };
    Kind kind = Kind::NoStatus;
    std::string description;
    std::optional<std::int32_t> percent;
    HRESULT failure = S_OK;

    static StatusAnswer None() { return {}; }
    static StatusAnswer Report(std::string text, std::optional<std::int32_t> percent) {
        return {Kind::Status, std::move(text), percent, S_OK};
    }
    static StatusAnswer Fail(HRESULT code) { return {Kind::Failure, {}, std::nullopt, code}; }
};

class ActivityProvider {
public:
    ActivityProvider() {
        provider.asyncResult = call;
        provider.method = [this](std::string_view path, std::string_view method, const std::optional<Object>& in,
                                 const CallContext&) { return Answer(path, method, in); };
        connection.Connect("\\\\.\\root\\Tessaro", RPC_C_IMP_LEVEL_IMPERSONATE);
    }

    /// Starts Tessaro_Repository.GetSize on "alpha" as an activity reading `Size`.
    std::unique_ptr<CRemoteActivity<std::uint64_t>> StartGetSize(bool hasProgress) {
        return StartRemoteActivity<std::uint64_t>(connection, activityClass, kRepositoryPath, "GetSize", WMIObject(),
                                                  hasProgress,
                                                  [](const WMIObject& out) { return out.GetUInt64("Size"); });
    }

    /// Ends the running call well, with `size` in its out-parameters.
    void CompleteGetSize(std::uint64_t size) {
        Object out = TessaroSchema().Get("Tessaro_Repository")->GetMethod("GetSize").SpawnOutParameters();
        out.Put("Size", Value::UInt64(size));
        call->Complete(std::move(out));
    }
    /// Ends the running call with the provider's extended error.
    void FailCall(HRESULT code, const std::string& description) {
        call->Fail(CallFailure(code, description, ExtendedError(description, "summary", "details", 7)));
    }

    /// How many times a static method of Tessaro_Activity was called.
    std::size_t StatusCalls() const { return provider.CountCalls("ExecMethod Tessaro_Activity.GetStatus"); }
    std::size_t CancelCalls() const { return provider.CountCalls("ExecMethod Tessaro_Activity.Cancel"); }

    FakeProvider provider;
    ScopedFakeLocator locator{provider};
    WMIConnection connection;
    WMIClassCache activityClass{"Tessaro_Activity", &connection};
    std::shared_ptr<FakeCallResult> call = std::make_shared<FakeCallResult>();

    /// Answered in order; NoStatus when none is left.
    std::deque<StatusAnswer> statusAnswers;
    /// Cancel fails with this code when set.
    std::optional<HRESULT> cancelFailure;
    /// The `Id` of every GetStatus and Cancel call, in order.
    std::vector<std::string> askedIds;

private:
    Object Answer(std::string_view path, std::string_view method, const std::optional<Object>& in) {
        if (path != "Tessaro_Activity") throw CallFailure(WBEM_E_INVALID_METHOD, "unexpected call");
        askedIds.push_back(in ? in->Get("Id").GetString() : std::string("<none>"));
        Object out = TessaroSchema().Get("Tessaro_Activity")->GetMethod(method).SpawnOutParameters();
        if (method == "Cancel") {
            if (cancelFailure) throw CallFailure(*cancelFailure, "cannot cancel");
            return out;
        }
        StatusAnswer answer;
        if (!statusAnswers.empty()) {
            answer = statusAnswers.front();
            statusAnswers.pop_front();
        }
        switch (answer.kind) {
        case StatusAnswer::Kind::NoStatus: break;
        case StatusAnswer::Kind::Failure: throw CallFailure(answer.failure, "status failed");
        case StatusAnswer::Kind::Status: {
            Object status = MakeInstance("Tessaro_ActivityStatus",
                                         {{"StatusDescription", Value::String(answer.description)}});
            if (answer.percent) status.Put("PercentComplete", Value::SInt32(*answer.percent));
            out.Put("ReturnValue", Value::EmbeddedObject(std::move(status)));
            break;
        }
        }
        return out;
    }
};

} // namespace activity_fake
