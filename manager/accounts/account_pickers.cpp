/*
 * Search turns a prefix and a kind mask into at most 500 picker rows, each holding the account's
 * identifier and picture, as the model finds them; both concrete pickers offer the same three
 * kinds.
 */
#include "manager/accounts/account_pickers.h"

#include "manager/accounts/account_images.h"

namespace {

// A search shows at most this many accounts; the status line says when there are more.
constexpr std::uint32_t kMaxShown = 500;

std::vector<PickerKind> AccountKinds() {
    return {{kSystemUsers, QStringLiteral("&Users")},
            {kSystemGroups, QStringLiteral("&Groups")},
            {kSystemWellKnownGroups, QStringLiteral("&Built-in groups")}};
}

} // namespace

CSidObjectPickerDlg::CSidObjectPickerDlg(CModel& model, const QString& caption, std::vector<PickerKind> kinds)
    : CObjectPickerDlg(caption, std::move(kinds), true), model_(model) {}

CObjectPickerDlg::Found CSidObjectPickerDlg::Search(const std::string& prefix, std::uint32_t kinds) {
    const RemoteSystemAccountSearch search = model_.FindSystemAccounts(prefix, kinds, kMaxShown);
    Found found;
    // The model's flag that more accounts matched than the limit passes through for the status
    // line.
    found.more = search.more;
    for (const RemoteSystemAccount& account : search.accounts) {
        found.objects.push_back({account.name, account.domain, account.sid,
                                 account.kind == 1 ? kAccountUserImage : kAccountGroupImage});
    }
    return found;
}

// The flag is ignored; the picker offers the same kinds either way.
CUserGroupPickerDlg::CUserGroupPickerDlg(CModel& model, bool /*includeComputers*/)
    : CSidObjectPickerDlg(model, QStringLiteral("Select Users or Groups"), AccountKinds()) {}

// The flag is ignored; the picker offers the same kinds either way.
CWindowsGroupMemberPickerDlg::CWindowsGroupMemberPickerDlg(CModel& model, bool /*isDomainController*/)
    : CSidObjectPickerDlg(model, QStringLiteral("Select Users or Groups"), AccountKinds()) {}
