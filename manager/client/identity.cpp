/*
 * Wraps the platform's identifier and account calls and reports their failures as Win32Exception.
 */
#include "manager/client/identity.h"

#include "manager/client/exception.h"

#include "platform/base/win32_error.h"

#include <unistd.h>

Sid CurrentUserSid() { return platform::SidForUser(geteuid()); }

Sid ParseSid(std::string_view text) {
    auto sid = platform::ParseSid(text);
    if (!sid) throw Win32Exception(ERROR_INVALID_SID, "Cannot parse SID string");
    return *std::move(sid);
}

std::string SidText(const Sid& sid) { return sid.ToString(); }

AccountName LookupAccount(std::string_view systemName, const Sid& sid, bool tolerateUnmapped) {
    platform::AccountInfo info;
    const auto error = platform::LookupAccountSid(systemName, sid, info);
    // An unmapped identifier gives a default AccountName whose use is SidTypeUnknown.
    // AccountDisplayName treats that value as the cue to ask the server.
    if (error == ERROR_NONE_MAPPED && tolerateUnmapped) return {};
    if (error != ERROR_SUCCESS) throw Win32Exception(error);
    return {std::move(info.name), std::move(info.domain), info.use};
}

std::string AccountDisplayName(std::string_view sidText, std::string_view serverName) {
    const Sid sid = ParseSid(sidText);
    AccountName account = LookupAccount({}, sid, true);
    // The second lookup does not tolerate an unmapped identifier, so an identifier known nowhere
    // raises instead of giving an empty name.
    if (account.use == platform::SidTypeUnknown) account = LookupAccount(serverName, sid, false);
    return account.domain.empty() ? account.name : account.domain + "\\" + account.name;
}
