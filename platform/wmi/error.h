#pragma once

// The one failure type of the object model: a WBEM result code and a text naming what failed
// (class, property, method or the offending piece of input). Callers that present failures wrap
// the code; the text is meant for logs and extended error descriptions.

#include "platform/base/hresult.h"

#include <stdexcept>
#include <string>

namespace platform::wmi {

class Error : public std::runtime_error {
public:
    Error(HRESULT code, const std::string& message) : std::runtime_error(message), code_(code) {}

    /// Always a failure code (WBEM_E_NOT_FOUND, WBEM_E_TYPE_MISMATCH, ...).
    HRESULT Code() const noexcept { return code_; }

private:
    HRESULT code_;
};

} // namespace platform::wmi
