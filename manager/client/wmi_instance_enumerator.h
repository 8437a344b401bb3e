#pragma once

// The instances of one provider class, handed out one at a time.

#include "manager/client/wmi_object.h"

#include <cstddef>
#include <vector>

class WMIInstanceEnumerator {
public:
    /// Enumerates nothing.
    WMIInstanceEnumerator() = default;
    explicit WMIInstanceEnumerator(std::vector<platform::wmi::Object> instances) : instances_(std::move(instances)) {}

    /// Replaces `object` with the next instance and returns true, or returns false (leaving
    /// `object` as it was) when every instance has been handed out.
    bool Next(WMIObject& object);

private:
    std::vector<platform::wmi::Object> instances_;
    std::size_t next_ = 0;
};
