/*
 * Builds the three initial-permission radios, the Custom button beside the third radio, an
 * optional note and a help link. OnInitDialog checks the preset radio each time it runs.
 * GetInitialPermissions maps whichever radio is checked to a rule list. The Custom button edits
 * custom_ through CustomizePermissions and checks the custom radio only when that call returns
 * true.
 */
#include "manager/repository/adjust_permissions_page.h"

#include "manager/repository/customize_permissions_sheet.h"
#include "manager/repository/initial_permissions.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/base/string_table.h"
#include "platform/ui/qt_text.h"

#include <QHBoxLayout>

namespace {
constexpr std::uint32_t kNoSpecificPermissions = 164;
constexpr std::uint32_t kNobodyHasAccess = 165;
constexpr std::uint32_t kPermissionsHelpLink = 239;
constexpr const char* kPermissionsHelpAddress = "https://help.tessaro-server.com/kb/access-control";
} // namespace

using namespace repository_wizard;

CAdjustPermissionsPage::CAdjustPermissionsPage(int id, const QString& headerSubtitle, CModel& model,
                                               bool windowsAuthentication, const QString& explanation,
                                               const QString& note)
    : CBasePropertyPageImpl(id, QStringLiteral("Repository Access Permissions"), headerSubtitle), model_(model),
      windowsAuthentication_(windowsAuthentication) {
    QVBoxLayout* layout = PageLayout(this);
    AddText(layout, explanation);
    first_ = AddRadio(layout, kFirstRadio,
                      platform::ToQString(platform::LoadString(windowsAuthentication ? kNoSpecificPermissions
                                                                                     : kNobodyHasAccess)));
    // The current-user text keeps its %1 placeholder; OnInitDialog fills it with the account name.
    preset_ = windowsAuthentication
                  ? AddRadio(layout, kCurrentUserRadio,
                             QStringLiteral("Explicit Read / &Write access for the current user (%1)"))
                  : AddRadio(layout, kEveryoneRadio, QStringLiteral("All Subversion users have Read / &Write access"));
    // The custom radio is built directly rather than with AddRadio, so the Custom button can share
    // its row.
    customRadio_ = platform::WithId(kCustomRadio, new QRadioButton(QStringLiteral("&Customize permissions"), this));
    auto* custom = platform::WithId(kCustomButton, new QPushButton(QStringLiteral("C&ustom..."), this));
    auto* customRow = new QHBoxLayout;
    customRow->addWidget(customRadio_);
    customRow->addWidget(custom);
    customRow->addStretch(1);
    layout->addLayout(customRow);
    // An empty note adds nothing, not even the spacing.
    if (!note.isEmpty()) {
        layout->addSpacing(8);
        AddText(layout, note);
    }
    AddHelpLink(layout, platform::LoadString(kPermissionsHelpLink), kPermissionsHelpAddress);
    connect(custom, &QPushButton::clicked, this, [this] { Guard([this] { OnCustom(); }); });
}

void CAdjustPermissionsPage::OnInitDialog() {
    // Only the current-user preset holds %1, so only that text is formatted, using
    // CurrentUserAccountName.
    if (windowsAuthentication_) platform::SetWindowTextFormatted(preset_, preset_->text().toStdString(), CurrentUserAccountName());
    preset_->setChecked(true);
    FocusControl(preset_);
}

// Back and Next are always enabled, because every radio yields a usable list, even an empty one.
void CAdjustPermissionsPage::UpdateButtonStatus() { SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT); }

std::vector<RemoteAccessRule> CAdjustPermissionsPage::GetInitialPermissions() const {
    // The preset is a single rule.
    if (preset_->isChecked()) return {windowsAuthentication_ ? CurrentUserReadWrite() : EveryoneReadWrite()};
    // A custom radio checked by hand, without Custom having been confirmed, returns custom_ as it
    // stands, which is empty until CustomizePermissions edits it.
    if (customRadio_->isChecked()) return custom_;
    // Reached when the first radio is checked or when no radio is checked.
    return {};
}

void CAdjustPermissionsPage::OnCustom() {
    // custom_ is handed to the editor; the custom radio is checked only when the editor reports
    // true.
    if (CustomizePermissions(this, model_, RepositoryName(), windowsAuthentication_, custom_)) customRadio_->setChecked(true);
}
