/*
 * Builds the initial access rules the wizards offer and the text lines that list rules in a
 * summary.
 */
#include "manager/repository/initial_permissions.h"

#include "manager/accounts/account_display_name.h"
#include "manager/accounts/permission_rows.h"
#include "manager/client/identity.h"
#include "platform/base/text_format.h"

// The Everyone account carries an empty name.
RemoteAccessRule EveryoneReadWrite() { return {{RemoteAccountKind::Everyone, ""}, RemoteAccessLevel::ReadWrite}; }

RemoteAccessRule CurrentUserReadWrite() {
    // The current user is stored by the text of its security identifier, not by its name.
    return {{RemoteAccountKind::WindowsAccount, SidText(CurrentUserSid())}, RemoteAccessLevel::ReadWrite};
}

std::string CurrentUserAccountName() {
    const Sid sid = CurrentUserSid();
    const AccountName account = LookupAccount("", sid, true);
    if (account.name.empty()) return SidText(sid);
    if (account.domain.empty()) return account.name;
    return platform::Format("%s\\%s", account.domain.c_str(), account.name.c_str());
}

std::string PermissionSummaryLines(CModel& model, const std::vector<RemoteAccessRule>& rules) {
    // An empty list still yields one line, so the summary's permissions section is never blank.
    if (rules.empty()) return "- No permissions\r\n";
    std::string lines;
    for (const RemoteAccessRule& rule : rules) {
        std::string name;
        switch (rule.account.kind) {
        case RemoteAccountKind::Everyone: name = "Everyone"; break;
        case RemoteAccountKind::WindowsAccount: name = AccountDisplayName(model, rule.account.name); break;
        // Accounts of other kinds are shown by their stored name.
        default: name = rule.account.name; break;
        }
        lines += platform::Format("- %s (%s)\r\n", name.c_str(), AccessLevelText(rule.accessLevel).c_str());
    }
    return lines;
}
