#pragma once

// The failure of a provider operation as the caller receives it: a WBEM (or Win32) code and the
// texts of the extended error object (Tessaro_ExtendedError): Description (what went wrong, for
// the user), Summary (the operation that failed), Details (technical particulars) and
// ProbableReason (a number the console turns into advice; 0 for none).
//
// Handlers throw ProviderError. Anything else they throw is reported too: platform::wmi::Error
// with its code and text, other exceptions as WBEM_E_PROVIDER_FAILURE.

#include "platform/base/hresult.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace provider {

class ProviderError : public std::runtime_error {
public:
    ProviderError(HRESULT code, std::string description, std::string details = {}, std::uint32_t probableReason = 0);

    HRESULT Code() const noexcept { return code_; }
    const std::string& Description() const noexcept { return description_; }
    const std::string& Details() const noexcept { return details_; }
    std::uint32_t ProbableReason() const noexcept { return probableReason_; }
    /// Empty unless set; the dispatcher then fills in the operation ("Cannot execute method
    /// 'Create' of class 'Tessaro_Repository'.").
    const std::string& Summary() const noexcept { return summary_; }
    ProviderError& WithSummary(std::string summary);

    /// WBEM_E_INVALID_PARAMETER naming the parameter and what is wrong with it.
    static ProviderError InvalidParameter(const std::string& name, const std::string& why);
    /// WBEM_E_NOT_FOUND with a description of what is missing.
    static ProviderError NotFound(const std::string& description);
    /// WBEM_E_CALL_CANCELLED.
    static ProviderError Cancelled();

private:
    HRESULT code_;
    std::string description_;
    std::string details_;
    std::uint32_t probableReason_;
    std::string summary_;
};

} // namespace provider
