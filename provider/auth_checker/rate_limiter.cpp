/*
 * Keeps a failure log per key behind one mutex. RecordFailure drops failures older than a minute,
 * adds the new one and, once more than freeFailures_ remain, sets blockedUntil. Blocked only
 * compares against that time, Forget erases the key, and Prune sweeps idle keys at most once a
 * minute.
 */
#include "provider/auth_checker/rate_limiter.h"

#include <algorithm>

namespace authcheck {

bool RateLimiter::Blocked(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    return found != entries_.end() && now < found->second.blockedUntil;
}

void RateLimiter::RecordFailure(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Prune(now);
    Entry& entry = entries_[key];
    while (!entry.failures.empty() && now - entry.failures.front() >= kWindow) entry.failures.pop_front();
    entry.failures.push_back(now);
    const int over = static_cast<int>(entry.failures.size()) - freeFailures_;
    if (over > 0) {
        // With 4 free failures, the fifth within a minute blocks for 1 s, the sixth for 2 s and
        // the ninth for 16 s. From the fourteenth on, 512 s or more is capped at kMaxDelay, 300 s.
        // The exponent stops at 20 so the shift cannot overflow.
        const auto delay = std::min<Clock::duration>(std::chrono::seconds(1) * (1LL << std::min(over - 1, 20)),
                                                     kMaxDelay);
        entry.blockedUntil = now + delay;
    }
}

void RateLimiter::Forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

// Keys nobody failed with for a window and that are not blocked go, so the table stays small.
void RateLimiter::Prune(Clock::time_point now) {
    if (now - lastPrune_ < kWindow) return;
    lastPrune_ = now;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const Entry& entry = it->second;
        const bool stale = (entry.failures.empty() || now - entry.failures.back() >= kWindow) && now >= entry.blockedUntil;
        it = stale ? entries_.erase(it) : std::next(it);
    }
}

} // namespace authcheck
