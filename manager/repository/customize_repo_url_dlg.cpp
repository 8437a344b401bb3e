/*
 * Lets the administrator pick the URL prefix with three radio buttons and a name edit that is
 * enabled only for the custom choice. OnInitDialog maps the prefix set beforehand onto a radio and
 * the edit. OnOK maps the checked radio back to a prefix and checks a custom one with IsUrlPrefix
 * before storing it and closing with IDOK.
 */
#include "manager/repository/customize_repo_url_dlg.h"

#include "manager/accounts/resizable_layout.h"
#include "manager/client/error_presentation.h"
#include "manager/client/validators.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

#include <QLabel>

namespace {

// String-table message shown when a custom prefix is refused.
constexpr std::uint32_t kInvalidPrefix = 199;
constexpr const char* kDefaultPrefix = "/svn";
// What the custom name starts as when another choice is in use.
constexpr const char* kSuggestedName = "repos";

} // namespace

CCustomizeRepoURLDlg::CCustomizeRepoURLDlg() : Dialog(nullptr, kResourceId) {
    setWindowTitle(QStringLiteral("Customize Repositories URL"));
    auto* label = new QLabel(QStringLiteral("Specify the URL prefix that will be used to access repositories:"), this);
    empty_ = platform::WithId(kEmptyRadio, new QRadioButton(QStringLiteral("&Empty URL prefix"), this));
    default_ = platform::WithId(kDefaultRadio, new QRadioButton(QStringLiteral("&Default 'svn' URL prefix"), this));
    custom_ = platform::WithId(kCustomRadio, new QRadioButton(QStringLiteral("&Custom URL prefix:"), this));
    name_ = platform::WithId(kCustomEdit, new QLineEdit(this));
    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
    platform::PlaceInDialogUnits(label, 7, 7, 235, 8);
    platform::PlaceInDialogUnits(empty_, 14, 22, 220, 10);
    platform::PlaceInDialogUnits(default_, 14, 36, 220, 10);
    platform::PlaceInDialogUnits(custom_, 14, 51, 80, 10);
    platform::PlaceInDialogUnits(name_, 96, 49, 146, 14);
    LayOutResizable(*this, 249, 93, {{kCustomEdit, platform::kStretchX}});
    for (QRadioButton* radio : {empty_, default_, custom_}) UpdateOnChange(radio);
}

void CCustomizeRepoURLDlg::OnInitDialog() {
    // Any prefix other than "" or "/svn" counts as custom and is shown without its first
    // character: "/repos" shows "repos". The other two choices prefill the suggested name in case
    // the user switches to Custom.
    if (prefix_.empty()) {
        empty_->setChecked(true);
        name_->setText(QString::fromLatin1(kSuggestedName));
    } else if (prefix_ == kDefaultPrefix) {
        default_->setChecked(true);
        name_->setText(QString::fromLatin1(kSuggestedName));
    } else {
        custom_->setChecked(true);
        name_->setText(platform::ToQString(std::string_view(prefix_).substr(1)));
    }
}

// Only keeps the name edit editable while Custom is checked.
void CCustomizeRepoURLDlg::UpdateOkButtonStatus() { name_->setEnabled(custom_->isChecked()); }

void CCustomizeRepoURLDlg::OnOK() {
    std::string prefix;
    if (default_->isChecked()) {
        prefix = kDefaultPrefix;
    } else if (custom_->isChecked() && !name_->text().isEmpty()) {
        prefix = "/" + platform::FromQString(name_->text());
        // The slash is added before validation, so "repos" is checked as "/repos". On refusal the
        // dialog stays open with the focus on the edit, and `prefix_` is unchanged.
        if (!IsUrlPrefix(prefix)) {
            platform::FocusControl(this, name_);
            ShowMessage(platform::AsHandle(this), platform::MB_OK | platform::MB_ICONERROR, kInvalidPrefix);
            return;
        }
    }
    prefix_ = std::move(prefix);
    EndDialog(platform::IDOK);
}
