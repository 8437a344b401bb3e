/*
 * Wraps a shared platform CallResult. Wait and GetResultObject raise failures through CallWMI, and
 * raise ComException(E_POINTER) when the wrapper is empty. GetCallStatus turns every outcome into
 * an HRESULT without raising.
 */
#include "manager/client/wmi_call_result.h"

#include "manager/client/exception.h"
#include "manager/client/wmi_result_check.h"

platform::wmi::CallResult& WMICallResult::Checked() const {
    if (!result_) throw ComException(E_POINTER);
    return *result_;
}

bool WMICallResult::Wait(std::chrono::milliseconds timeout) const {
    platform::wmi::CallResult& result = Checked();
    return CallWMI([&] { return result.Wait(timeout); });
}

HRESULT WMICallResult::GetCallStatus(std::chrono::milliseconds timeout) const {
    if (!result_) return E_POINTER;
    try {
        // A timeout is reported as WBEM_S_TIMEDOUT. Result is called only so that a failed call
        // raises its error, which is then returned as a code.
        if (!result_->Wait(timeout)) return WBEM_S_TIMEDOUT;
        result_->Result();
        return S_OK;
    } catch (const platform::wmi::Error& error) {
        return error.Code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

WMIObject WMICallResult::GetResultObject() const {
    platform::wmi::CallResult& result = Checked();
    return CallWMI([&] { return WMIObject(result.Result()); });
}
