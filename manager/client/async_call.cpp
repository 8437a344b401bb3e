#include "manager/client/async_call.h"

#include "manager/client/exception.h"
#include "platform/base/ui_thread.h"
#include "platform/base/win32_error.h"

#include <system_error>
#include <thread>

namespace {

// Receives the outcome of the wait on the user-interface thread. The worker only holds a
// reference to it; the listener is read and cleared on the user-interface thread alone, so a
// completion posted after the subscription is gone finds no listener and is dropped.
class NotifySink {
public:
    explicit NotifySink(IcAsyncCallNotify& listener) : listener_(&listener) {}

    void SetStatus(HRESULT hr) {
        IcAsyncCallNotify* listener = listener_;
        listener_ = nullptr; // told once
        if (listener) listener->OnCompleted(hr);
    }
    void Detach() { listener_ = nullptr; }

private:
    IcAsyncCallNotify* listener_;
};

class AsyncCallSubscription final : public IcAsyncCallSubscription {
public:
    explicit AsyncCallSubscription(std::shared_ptr<NotifySink> sink) : sink_(std::move(sink)) {}
    ~AsyncCallSubscription() override { sink_->Detach(); }

private:
    std::shared_ptr<NotifySink> sink_;
};

} // namespace

std::unique_ptr<IcAsyncCallSubscription> SubscribeToCallResult(const WMICallResult& callResult,
                                                               IcAsyncCallNotify& listener) {
    if (!platform::CurrentUiDispatcher()) throw ComException(E_UNEXPECTED);
    auto sink = std::make_shared<NotifySink>(listener);
    auto subscription = std::make_unique<AsyncCallSubscription>(sink);
    try {
        // The worker touches nothing but its copy of the call result and the sink's reference
        // count; an empty call result reports E_POINTER as the outcome.
        std::thread([callResult, sink]() mutable {
            const HRESULT hr = callResult.GetCallStatus(WMICallResult::kInfinite);
            platform::PostToUiThread([sink = std::move(sink), hr] { sink->SetStatus(hr); });
        }).detach();
    } catch (const std::system_error& error) {
        throw Win32Exception(platform::Win32ErrorFromErrno(error.code().value()));
    }
    return subscription;
}
