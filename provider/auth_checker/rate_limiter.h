#pragma once

// Slows down password guessing: failures are counted per key (a user name, a client address)
// over the last minute; beyond the free ones, the key is refused without a check for a delay
// that doubles with every further failure (1 s, 2 s, 4 s ... at most 5 minutes after the last;
// callers record a failure when they answer it).
// Thread-safe. Times are passed in so that tests need not wait.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace authcheck {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    /// `freeFailures` failures in a minute cost nothing.
    explicit RateLimiter(int freeFailures) : freeFailures_(freeFailures) {}

    static constexpr auto kWindow = std::chrono::minutes(1);
    static constexpr auto kMaxDelay = std::chrono::minutes(5);

    /// True while `key` must wait before its next check.
    bool Blocked(const std::string& key, Clock::time_point now);
    void RecordFailure(const std::string& key, Clock::time_point now);
    /// A successful login forgets the key's failures.
    void Forget(const std::string& key);

private:
    struct Entry {
        std::deque<Clock::time_point> failures;
        Clock::time_point blockedUntil{};
    };
    void Prune(Clock::time_point now);

    const int freeFailures_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    Clock::time_point lastPrune_{};
};

} // namespace authcheck
