#include "manager/client/wmi_result_check.h"

#include "manager/client/exception.h"
#include "manager/client/hresult_text.h"
#include "platform/base/error_info.h"

#include <cstdint>
#include <string>

namespace {

using platform::wmi::Object;
using platform::wmi::Value;

// The property's text, or empty when the object lacks it or it is NULL or not text. An error
// object is read leniently: a malformed one must still produce an exception, not another failure.
std::string TextOf(const Object& object, std::string_view name) {
    try {
        const Value value = object.Get(name);
        if (value.IsNull() || value.Type() != platform::wmi::CIM_STRING) return {};
        return value.GetString();
    } catch (const platform::wmi::Error&) {
        return {};
    }
}

std::uint32_t ReasonOf(const Object& object) {
    try {
        const Value value = object.Get("ProbableReason");
        return value.IsNull() ? 0 : value.GetUInt32();
    } catch (const platform::wmi::Error&) {
        return 0;
    }
}

} // namespace

void CheckWMIResult(HRESULT hr, const std::shared_ptr<const Object>& errorObject, std::string_view failureText) {
    if (SUCCEEDED(hr)) return;
    if (!errorObject) throw ComException(hr);

    std::string description = TextOf(*errorObject, "Description");
    if (errorObject->InheritsFrom(kExtendedErrorClass)) {
        if (description.empty()) description = failureText.empty() ? HResultText(hr) : std::string(failureText);
        throw WMIClientException(hr, std::move(description), TextOf(*errorObject, "Summary"),
                                 TextOf(*errorObject, "Details"), ReasonOf(*errorObject));
    }
    if (description.empty()) description = failureText;
    throw ComException(hr, description.empty() ? nullptr : platform::MakeErrorInfo(std::move(description)));
}

void RaiseWMIFailure(const platform::wmi::CallFailure& failure) {
    CheckWMIResult(failure.Code(), failure.ErrorObject(), failure.what());
    // A CallFailure always carries a failure code; should one carry a success code, it is still
    // a failed call.
    throw ComException(E_FAIL);
}
