#pragma once

// Hands work from any thread to the user-interface thread as numbered messages: a worker posts
// (code, wParam, lParam) and the window's subscriber receives it on the user-interface thread.

#include <cstdint>
#include <memory>

/// The first message number of the console's own messages; Post(code) sends kWmUser + code.
inline constexpr std::uint32_t kWmUser = 0x0400;

class IcMsgOnlyWindowSubscriber {
public:
    virtual ~IcMsgOnlyWindowSubscriber() = default;
    /// A posted message, on the user-interface thread; `code` is the value given to Post.
    virtual void OnMessage(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

class CMessageOnlyWindow {
public:
    /// Created on the user-interface thread for `subscriber` (not owned; it owns the window).
    /// Raises Win32Exception "Cannot create message only window" when no user-interface
    /// dispatcher is installed or when called on another thread.
    explicit CMessageOnlyWindow(IcMsgOnlyWindowSubscriber& subscriber);
    /// Destroyed on the user-interface thread; messages not yet delivered are dropped.
    ~CMessageOnlyWindow();
    CMessageOnlyWindow(const CMessageOnlyWindow&) = delete;
    CMessageOnlyWindow& operator=(const CMessageOnlyWindow&) = delete;

    /// Posts message kWmUser + `code`, delivered in posting order. Callable from any thread
    /// while the window exists. False when the message cannot be posted: no dispatcher is
    /// installed any more, or kWmUser + `code` is beyond the message range (0xFFFF).
    bool Post(std::uint32_t code, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
