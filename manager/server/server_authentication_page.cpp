/*
 * Builds the authentication page of the server sheet and moves its choices between the controls
 * and the model's server settings. The method and other-settings groups are enabled only while
 * system accounts are chosen, through the update callback that Load also runs. Basic
 * authentication must be confirmed by the user before it counts as a change. Save refuses system
 * accounts when no method is ticked.
 */
#include "manager/server/server_authentication_page.h"

#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

namespace {

constexpr std::uint32_t kBasicWarning = 146;
constexpr std::uint32_t kNoMethod = 147;
constexpr const char* kHelpAddress = "https://help.tessaro-server.com/kb/server-authentication";

/// A check box with its description under it, indented.
QCheckBox* AddOption(QVBoxLayout* layout, int id, const QString& text, const QString& description) {
    auto* box = platform::WithId(id, new QCheckBox(text, layout->parentWidget()));
    layout->addWidget(box);
    QLabel* label = repository_wizard::AddText(layout, description);
    // Indents the description by 18 pixels so it lines up under the check box text, with a small
    // gap below.
    label->setContentsMargins(18, 0, 0, 4);
    return box;
}

} // namespace

CServerAuthenticationPage::CServerAuthenticationPage(CModel& model, IcServerPropertySheet& sheet)
    : CServerSettingsPage(model, sheet, kResourceId) {}

void CServerAuthenticationPage::BuildControls(CTreePageWindow& window, QVBoxLayout& layout) {
    subversion_ = platform::WithId(kSubversionRadio, new QRadioButton(QStringLiteral("Use Sub&version authentication"), &window));
    windows_ = platform::WithId(kWindowsRadio, new QRadioButton(QStringLiteral("Use &Windows authentication"), &window));
    layout.addWidget(subversion_);
    layout.addWidget(windows_);

    methods_ = new QGroupBox(QStringLiteral("Authentication &methods"), &window);
    auto* methods = new QVBoxLayout(methods_);
    basic_ = AddOption(methods, kBasicBox, QStringLiteral("&Basic authentication"),
                       QStringLiteral("The user name and password are sent to the server as they are typed. Use it "
                                      "together with a secure connection (HTTPS)."));
    integrated_ = AddOption(methods, kIntegratedBox, QStringLiteral("&Integrated Windows Authentication"),
                            QStringLiteral("Users are signed in with the account they are logged on with, without "
                                           "typing a password."));
    layout.addWidget(methods_);

    other_ = new QGroupBox(QStringLiteral("Other settings"), &window);
    auto* other = new QVBoxLayout(other_);
    upn_ = AddOption(other, kUpnBox, QStringLiteral("Save username in &UPN format (user@DOMAIN)"),
                     QStringLiteral("User names are written as user@DOMAIN rather than DOMAIN\\user in logs and "
                                    "in the revision properties of commits."));
    layout.addWidget(other_);
    repository_wizard::AddHelpLink(&layout, "<a>Learn more about authentication methods</a>", kHelpAddress);

    window.SetUpdate([this] {
        methods_->setEnabled(windows_->isChecked());
        other_->setEnabled(windows_->isChecked());
    });
    for (QWidget* input : std::initializer_list<QWidget*>{subversion_, windows_}) window.UpdateOnChange(input);
    // basic_ is left out of ModifyOnChange because OnBasicClicked marks the page modified itself,
    // and only after the warning is accepted.
    for (QWidget* input : std::initializer_list<QWidget*>{subversion_, windows_, upn_, integrated_}) ModifyOnChange(input);
    // clicked fires on user clicks but not on setChecked, so Load setting the box does not raise
    // the warning.
    QObject::connect(basic_, &QCheckBox::clicked, &window,
                     [this, &window](bool checked) { window.Guard([this, checked] { OnBasicClicked(checked); }); });
}

void CServerAuthenticationPage::Load() {
    const RemoteServerSettings settings = model_.GetServerSettings();
    (settings.windowsAuthentication ? windows_ : subversion_)->setChecked(true);
    basic_->setChecked(settings.windowsBasic);
    integrated_->setChecked(settings.windowsIntegrated);
    upn_->setChecked(settings.useUpnFormat);
    // Runs the update callback so the groups' enabled state matches the radio just set.
    Window()->Update();
}

void CServerAuthenticationPage::OnBasicClicked(bool checked) {
    if (checked && ShowMessage(platform::AsHandle(Window()), platform::MB_YESNO | platform::MB_ICONWARNING,
                               kBasicWarning) != platform::IDYES) {
        basic_->setChecked(false);
        return;
    }
    SetModified(true);
}

bool CServerAuthenticationPage::Save() {
    const bool windows = windows_->isChecked();
    // The check applies only to system accounts; with the server's own users, the method boxes are
    // saved as they stand.
    if (windows && !basic_->isChecked() && !integrated_->isChecked()) {
        RefuseInput(basic_, kNoMethod, platform::MB_ICONWARNING);
        return false;
    }
    model_.SetAuthenticationOptions(windows, basic_->isChecked(), integrated_->isChecked(), upn_->isChecked());
    return true;
}
