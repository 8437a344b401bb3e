// Tessaro_SystemAccount: the accounts of the computer the provider runs on, as its name service
// sees them (local files, or a directory through the name service switch), with the well-known
// groups. The console's account pickers search them here, so they list the managed server's
// accounts rather than those of the computer the console runs on.

#include "platform/accounts/accounts.h"
#include "platform/base/win32_error.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"
#include "provider/web/kerberos_auth.h"

namespace provider {

namespace {

// A search answers at most this many accounts; a directory may hold far more.
constexpr std::uint32_t kDefaultCount = 100;
constexpr std::uint32_t kMaxCount = 1000;
constexpr std::uint32_t kAllKinds = platform::kAccountUsers | platform::kAccountGroups | platform::kAccountWellKnown;

Object AccountObject(const Request& request, const platform::Sid& sid, const platform::AccountInfo& info) {
    Object account = request.Spawn("Tessaro_SystemAccount");
    account.Put("SID", Value::String(sid.ToString()));
    account.Put("Name", Value::String(info.name));
    account.Put("Domain", Value::String(info.domain));
    account.Put("Kind", Value::UInt32(info.use));
    return account;
}

ProviderError LookupFailed(std::uint32_t error) {
    return ProviderError(HResultFromWin32(error), "The accounts of this computer cannot be read.");
}

std::optional<Object> GetAccount(Request& request, const Object& keys) {
    const auto sid = platform::ParseSid(keys.Get("SID").GetString());
    if (!sid) return std::nullopt;
    platform::AccountInfo info;
    const std::uint32_t error = platform::LookupAccountSid("", *sid, info);
    if (error == ERROR_NONE_MAPPED) return std::nullopt;
    if (error != ERROR_SUCCESS) throw LookupFailed(error);
    return AccountObject(request, *sid, info);
}

// Prefix (NULL: all), Kinds (flags: 1 users, 2 groups, 4 well-known groups; NULL: all),
// MaxCount (NULL: 100; at most 1000). ReturnValue is true when more accounts matched.
void Find(MethodCall& call) {
    // "user@REALM" is how the web server names a system user when names carry the realm.
    const std::string prefix = LoginOfQualifiedName(CurrentAccountNaming(), call.OptionalString("Prefix").value_or(""));
    const std::uint32_t kinds = call.OptionalUInt32("Kinds").value_or(kAllKinds);
    const std::uint32_t count = call.OptionalUInt32("MaxCount").value_or(kDefaultCount);
    if (prefix.size() > 256) throw ProviderError::InvalidParameter("Prefix", "The prefix is longer than 256 characters.");
    if (kinds == 0 || (kinds & ~kAllKinds) != 0) {
        throw ProviderError::InvalidParameter("Kinds", "The kinds are 1 (users), 2 (groups), 4 (well-known groups) or a sum of them.");
    }
    if (count == 0 || count > kMaxCount) {
        throw ProviderError::InvalidParameter("MaxCount", "The count must be from 1 to " + std::to_string(kMaxCount) + ".");
    }
    std::vector<platform::LocalAccount> found;
    bool more = false;
    if (const auto error = platform::FindAccounts(prefix, kinds, count, found, more); error != ERROR_SUCCESS) {
        throw LookupFailed(error);
    }
    std::vector<Object> accounts;
    accounts.reserve(found.size());
    for (const auto& account : found) accounts.push_back(AccountObject(call, account.sid, account.info));
    call.SetOut("Accounts", Value::ObjectArray(std::move(accounts)));
    call.SetReturnValue(Value::Boolean(more));
}

} // namespace

void RegisterSystemAccounts(Registrar& registrar) {
    registrar.Tessaro().Class("Tessaro_SystemAccount").Get(GetAccount).Method("Find", Find);
}

} // namespace provider
