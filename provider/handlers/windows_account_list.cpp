/*
 * Converts method parameters between arrays of Tessaro_WindowsAccount objects and lists of SID
 * strings. Reading checks the count against auth::kMaxAccountList, requires each element to
 * inherit from Tessaro_WindowsAccount and carry a non-null SID, then passes the strings to
 * auth::CanonicalSids. Writing spawns a fresh object for each SID that holds only that SID.
 */
#include "provider/handlers/windows_account_list.h"

#include "provider/auth/delegation_store.h"
#include "provider/core/provider_error.h"

namespace provider {

std::vector<std::string> ReadWindowsAccountList(const MethodCall& call, const std::string& parameter) {
    std::vector<std::string> sids;
    if (!call.Has(parameter)) return sids;
    const std::vector<Object> accounts = call.ObjectArray(parameter);
    // The count is checked before any element is looked at, so an oversized array fails even when
    // each of its objects is valid.
    if (accounts.size() > auth::kMaxAccountList) {
        throw ProviderError::InvalidParameter(parameter, "more than " + std::to_string(auth::kMaxAccountList) +
                                                             " accounts were given.");
    }
    for (const Object& account : accounts) {
        if (!account.InheritsFrom("Tessaro_WindowsAccount")) {
            throw ProviderError::InvalidParameter(parameter, "an account of class '" + account.ClassName() +
                                                                 "' is not a Windows account.");
        }
        const Value sid = account.Get("SID");
        if (sid.IsNull()) throw ProviderError::InvalidParameter(parameter, "an account has no SID.");
        sids.push_back(sid.GetString());
    }
    // CanonicalSids is given the parameter name so that its own errors can name the parameter.
    return auth::CanonicalSids(parameter, sids);
}

void WriteWindowsAccountList(MethodCall& call, const std::string& parameter, const std::vector<std::string>& sids) {
    std::vector<Object> accounts;
    accounts.reserve(sids.size());
    for (const auto& sid : sids) {
        Object account = call.Spawn("Tessaro_WindowsAccount");
        account.Put("SID", Value::String(sid));
        accounts.push_back(std::move(account));
    }
    call.SetOut(parameter, Value::ObjectArray(std::move(accounts)));
}

} // namespace provider
