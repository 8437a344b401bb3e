#pragma once

// Waiting in tests while the Qt event loop runs (timers, posted completions, modal windows).

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace testing_support {

/// Lets the event loop run for `duration`.
inline void Pause(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Lets the event loop run until `done` answers true; false after `timeout`.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Pause(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace testing_support
