#include "manager/client/message_only_window.h"

#include "manager/client/exception.h"
#include "platform/base/ui_thread.h"
#include "platform/base/win32_error.h"

namespace {

constexpr std::uint32_t kLastMessage = 0xFFFF;

} // namespace

// Shared with the queued deliveries, which may run after the window is gone. The subscriber is
// read and cleared on the user-interface thread only.
struct CMessageOnlyWindow::State {
    IcMsgOnlyWindowSubscriber* subscriber;
};

CMessageOnlyWindow::CMessageOnlyWindow(IcMsgOnlyWindowSubscriber& subscriber) {
    const platform::UiDispatcher* dispatcher = platform::CurrentUiDispatcher();
    if (!dispatcher || !dispatcher->IsUiThread()) {
        throw Win32Exception(ERROR_NOT_SUPPORTED, "Cannot create message only window");
    }
    state_ = std::make_shared<State>(State{&subscriber});
}

CMessageOnlyWindow::~CMessageOnlyWindow() { state_->subscriber = nullptr; }

bool CMessageOnlyWindow::Post(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) const {
    if (code > kLastMessage - kWmUser) return false;
    return platform::PostToUiThread([state = state_, code, wParam, lParam] {
        if (state->subscriber) state->subscriber->OnMessage(code, wParam, lParam);
    });
}
