/*
 * Names an account by a local lookup first and the managed server second, falling back to the raw
 * identifier at every failure.
 */
#include "manager/accounts/account_display_name.h"

#include "manager/client/exception.h"
#include "platform/accounts/accounts.h"
#include "platform/base/text_format.h"
#include "platform/base/win32_error.h"

namespace {

std::string Compose(const std::string& domain, const std::string& name) {
    // An empty domain gives the name alone; otherwise a backslash joins domain and name.
    return domain.empty() ? name : platform::Format("%s\\%s", domain.c_str(), name.c_str());
}

} // namespace

std::string AccountDisplayName(CModel& model, const std::string& sid) {
    const std::optional<platform::Sid> parsed = platform::ParseSid(sid);
    if (!parsed) return sid;
    platform::AccountInfo local;
    const std::uint32_t error = platform::LookupAccountSid("", *parsed, local);
    if (error == ERROR_SUCCESS) return Compose(local.domain, local.name);
    // Any error other than none mapped means the local lookup failed outright, so the server is
    // not asked.
    if (error != ERROR_NONE_MAPPED) return sid;
    try {
        if (const std::optional<RemoteSystemAccount> remote = model.LookupSystemAccount(sid))
            return Compose(remote->domain, remote->name);
    } catch (const Exception&) {
    }
    return sid;
}
