#pragma once

// Turning the outcome of a provider call into the console's exceptions.

#include "platform/base/hresult.h"
#include "platform/wmi/services.h"

#include <memory>
#include <new>
#include <string_view>
#include <utility>

/// The provider class whose error objects explain a failure to the user.
inline constexpr std::string_view kExtendedErrorClass = "Tessaro_ExtendedError";

/// Returns when `hr` is a success code. Otherwise raises:
///  - without an error object: ComException(hr) with no error information;
///  - with an error object that is or derives from Tessaro_ExtendedError: WMIClientException(hr)
///    with the object's Description, Summary, Details and ProbableReason (a NULL string reads as
///    empty, a NULL ProbableReason as 0; an empty Description is replaced by `failureText`, or
///    by the HRESULT text when that is empty too, so the message is never blank);
///  - with an error object of another class: ComException(hr) whose error information carries
///    the object's Description, or `failureText` when the object has no non-empty Description.
void CheckWMIResult(HRESULT hr, const std::shared_ptr<const platform::wmi::Object>& errorObject = nullptr,
                    std::string_view failureText = {});

/// CheckWMIResult for a failed call.
[[noreturn]] void RaiseWMIFailure(const platform::wmi::CallFailure& failure);

/// Runs `call` and returns its result; a CallFailure is raised through CheckWMIResult, any other
/// object-model Error as a bare ComException with its code, and allocation failure as
/// ComException(E_OUTOFMEMORY).
template <class F>
decltype(auto) CallWMI(F&& call) {
    try {
        return std::forward<F>(call)();
    } catch (const platform::wmi::CallFailure& failure) {
        RaiseWMIFailure(failure);
    } catch (const platform::wmi::Error& error) {
        CheckWMIResult(error.Code());
        throw; // a success code in an Error cannot happen; keep the original rather than lose it
    } catch (const std::bad_alloc&) {
        CheckWMIResult(E_OUTOFMEMORY);
        throw;
    }
}
