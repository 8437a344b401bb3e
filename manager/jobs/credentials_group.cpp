/*
 * Builds the remote-folder credentials group: two radio buttons over an indented user name and
 * password grid. Turning the custom radio on asks for the server feature through
 * HasFeatureOrShowFailure. A refusal puts the default radio back and shows the refusal text.
 * loading_ lets SetCustom skip that check, and passwordEdited_ tells user typing (textEdited)
 * apart from loading (setText). Every toggle or text change ends in the onChange_ callback.
 */
#include "manager/jobs/credentials_group.h"

#include "manager/jobs/feature_check.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/base_property_page.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kEditIndent = 18;

// Puts the label in column 0 and the edit in column 1; the buddy makes the label's & mnemonic
// focus the edit.
QLineEdit* AddEditRow(QGridLayout* grid, int row, int id, const QString& label, QWidget* parent) {
    auto* caption = new QLabel(label, parent);
    auto* edit = platform::WithId(id, new QLineEdit(parent));
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}
} // namespace

CCredentialsGroup::CCredentialsGroup(CModel& model, platform::CBasePropertyPageImpl& page,
                                     const CredentialsGroupTexts& texts, ServerFeature feature,
                                     std::uint32_t refusalId)
    : QGroupBox(texts.title, &page), model_(model), page_(page), feature_(feature), refusalId_(refusalId) {
    auto* layout = new QVBoxLayout(this);
    default_ = platform::WithId(texts.defaultRadioId, new QRadioButton(texts.defaultRadioText, this));
    custom_ = platform::WithId(texts.customRadioId, new QRadioButton(texts.customRadioText, this));
    layout->addWidget(default_);
    layout->addWidget(custom_);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(kEditIndent, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    userName_ = AddEditRow(grid, 0, kUserNameEdit, QStringLiteral("U&ser name:"), this);
    password_ = AddEditRow(grid, 1, kPasswordEdit, QStringLiteral("&Password:"), this);
    password_->setEchoMode(QLineEdit::Password);
    layout->addLayout(grid);

    // Checked before the toggled connection exists, so no feature check runs at construction.
    default_->setChecked(true);
    UpdateEnabled();

    // toggled fires both on and off. Only turning on outside a load asks for the feature, while
    // enabling and the change callback run either way.
    connect(custom_, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked && !loading_) OnCustomChosen();
        UpdateEnabled();
        Changed();
    });
    connect(userName_, &QLineEdit::textChanged, this, [this] { Changed(); });
    // textEdited fires only on user typing, not on setText, so SetPassword can load a value
    // without marking it edited.
    connect(password_, &QLineEdit::textEdited, this, [this] { passwordEdited_ = true; });
    connect(password_, &QLineEdit::textChanged, this, [this] { Changed(); });
}

bool CCredentialsGroup::IsCustom() const { return custom_->isChecked(); }

void CCredentialsGroup::SetCustom(bool custom) {
    // The toggled handler still runs under loading_ and still calls UpdateEnabled and Changed;
    // only the feature check is skipped.
    loading_ = true;
    (custom ? custom_ : default_)->setChecked(true);
    loading_ = false;
    UpdateEnabled();
}

// Trimmed, so a name of only spaces counts as empty for IsComplete.
std::string CCredentialsGroup::GetUserName() const { return platform::FromQString(userName_->text().trimmed()); }

std::string CCredentialsGroup::GetPassword() const { return platform::FromQString(password_->text()); }

void CCredentialsGroup::SetUserName(const std::string& userName) { userName_->setText(platform::ToQString(userName)); }

void CCredentialsGroup::SetPassword(const std::string& password) {
    password_->setText(platform::ToQString(password));
    passwordEdited_ = false;
}

std::optional<RemoteCredential> CCredentialsGroup::GetCredential() const {
    if (!IsCustom()) return std::nullopt;
    return RemoteCredential{GetUserName(), GetPassword()};
}

bool CCredentialsGroup::IsComplete() const { return !IsCustom() || !GetUserName().empty(); }

void CCredentialsGroup::OnCustomChosen() {
    // A failed query has already shown its error here and counts as unsupported.
    if (HasFeatureOrShowFailure(model_, &page_, feature_)) return;
    // Put the choice back before the message, so nothing that runs meanwhile sees the refused one.
    SetCustom(false);
    repository_wizard::RefuseInput(page_, default_, refusalId_);
}

void CCredentialsGroup::UpdateEnabled() {
    // The edits and their labels are enabled only while the custom choice is checked.
    platform::EnableWithLabel(userName_, IsCustom());
    platform::EnableWithLabel(password_, IsCustom());
}

void CCredentialsGroup::Changed() {
    // onChange_ is empty until SetOnChange, so earlier changes go unreported.
    if (onChange_) onChange_();
}
