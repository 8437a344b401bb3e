#include "manager/client/wmi_context.h"

#include "manager/client/exception.h"
#include "platform/wmi/cim_type.h"
#include "platform/wmi/value.h"

void WMIContext::SetValue(const std::string& name, const std::string& value) {
    if (!platform::wmi::IsIdentifier(name) || !platform::wmi::IsValidUtf8(value)) {
        // The name may itself be the bad part; show only what can be shown safely.
        const std::string shown = platform::wmi::IsValidUtf8(name) ? name : std::string("?");
        throw ComException(WBEM_E_INVALID_PARAMETER, nullptr, "Cannot set value '%s'", shown.c_str());
    }
    values_[name] = value;
}
