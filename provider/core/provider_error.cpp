/*
 * Builds provider errors; the code is forced to a failure code and the description doubles as
 * what().
 */
#include "provider/core/provider_error.h"

namespace provider {

// A code that FAILED does not count as a failure, such as S_OK, becomes WBEM_E_FAILED, so an error
// never carries a success code.
ProviderError::ProviderError(HRESULT code, std::string description, std::string details, std::uint32_t probableReason)
    : std::runtime_error(description), code_(FAILED(code) ? code : WBEM_E_FAILED), description_(std::move(description)),
      details_(std::move(details)), probableReason_(probableReason) {}

// Returns *this so that a summary can be added inside a throw expression.
ProviderError& ProviderError::WithSummary(std::string summary) {
    summary_ = std::move(summary);
    return *this;
}

ProviderError ProviderError::InvalidParameter(const std::string& name, const std::string& why) {
    return ProviderError(WBEM_E_INVALID_PARAMETER, "The parameter '" + name + "' is invalid: " + why);
}

ProviderError ProviderError::NotFound(const std::string& description) {
    return ProviderError(WBEM_E_NOT_FOUND, description);
}

ProviderError ProviderError::Cancelled() {
    return ProviderError(WBEM_E_CALL_CANCELLED, "The operation was cancelled.");
}

} // namespace provider
