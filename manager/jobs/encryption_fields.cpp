/*
 * Lays the encryption inputs out in one grid. The enable box spans both columns, and the
 * algorithm, password and confirmation rows sit under it. Checking the box asks for the server
 * feature, and a refusal unchecks it again. SetMethod loads a stored method under loading_, so it
 * makes no feature check and sends no change report. CheckPasswords validates the passwords when a
 * page asks.
 */
#include "manager/jobs/encryption_fields.h"

#include "manager/client/validators.h"
#include "manager/jobs/feature_check.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/base_property_page.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

#include <QGridLayout>
#include <QLabel>

namespace {
// Stored as the list's item data; GetMethod returns these, and 0 means encryption off.
constexpr std::uint32_t kAes128 = 1;
constexpr std::uint32_t kAes256 = 2;
constexpr int kFieldIndent = 18;

// Generic over the field type, so the caller keeps the field with its own type.
template <class T>
T* AddRow(QGridLayout* grid, int row, T* field, const QString& label, QWidget* parent) {
    auto* caption = new QLabel(label, parent);
    caption->setBuddy(field);
    grid->addWidget(caption, row, 0);
    grid->addWidget(field, row, 1);
    return field;
}
} // namespace

CEncryptionFields::CEncryptionFields(CModel& model, platform::CBasePropertyPageImpl& page, ServerFeature feature,
                                     std::uint32_t refusalId)
    : QWidget(&page), model_(model), page_(page), feature_(feature), refusalId_(refusalId) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    enable_ = platform::WithId(kEnableBox, new QCheckBox(QStringLiteral("&Enable backup encryption"), this));
    grid->addWidget(enable_, 0, 0, 1, 2);
    algorithm_ = AddRow(grid, 1, platform::WithId(kAlgorithmList, new QComboBox(this)), QStringLiteral("Al&gorithm:"),
                        this);
    algorithm_->addItem(QStringLiteral("AES 128-bit"), kAes128);
    algorithm_->addItem(QStringLiteral("AES 256-bit"), kAes256);
    password_ = AddRow(grid, 2, platform::WithId(kPasswordEdit, new QLineEdit(this)), QStringLiteral("&Password:"),
                       this);
    confirmation_ = AddRow(grid, 3, platform::WithId(kConfirmationEdit, new QLineEdit(this)),
                           QStringLiteral("&Confirm password:"), this);
    for (QLineEdit* edit : {password_, confirmation_}) edit->setEchoMode(QLineEdit::Password);
    grid->setColumnStretch(1, 1);
    // Shifts the labels of rows 1 to 3 right, not their fields, so they read as under the enable
    // box.
    for (int row = 1; row <= 3; ++row) grid->itemAtPosition(row, 0)->widget()->setContentsMargins(kFieldIndent, 0, 0, 0);
    // The box starts unchecked, so this disables the three fields and their labels.
    UpdateEnabled();

    connect(enable_, &QCheckBox::toggled, this, [this](bool checked) { OnEnableToggled(checked); });
    connect(algorithm_, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    for (QLineEdit* edit : {password_, confirmation_}) {
        connect(edit, &QLineEdit::textEdited, this, [this] { passwordsEdited_ = true; });
        connect(edit, &QLineEdit::textChanged, this, [this] { Changed(); });
    }
}

bool CEncryptionFields::IsEnabled() const { return enable_->isChecked(); }

std::uint32_t CEncryptionFields::GetMethod() const {
    // For example, "AES 256-bit" yields 2; an unchecked box yields 0 whatever the list shows.
    return IsEnabled() ? algorithm_->currentData().toUInt() : 0;
}

std::string CEncryptionFields::GetPassword() const { return platform::FromQString(password_->text()); }

std::string CEncryptionFields::GetConfirmation() const { return platform::FromQString(confirmation_->text()); }

void CEncryptionFields::SetMethod(std::uint32_t method) {
    loading_ = true;
    // findData(0) or an unknown value gives -1. The list then stays where it was and the box is
    // unchecked. A value of 2 selects index 1 and checks the box.
    const int index = algorithm_->findData(method);
    if (index >= 0) algorithm_->setCurrentIndex(index);
    enable_->setChecked(index >= 0);
    loading_ = false;
    UpdateEnabled();
}

void CEncryptionFields::SetPasswords(const std::string& password, const std::string& confirmation) {
    password_->setText(platform::ToQString(password));
    confirmation_->setText(platform::ToQString(confirmation));
    passwordsEdited_ = false;
}

bool CEncryptionFields::CheckPasswords(CheckOrder order, std::uint32_t mismatchId, std::uint32_t notAsciiId) {
    if (!IsEnabled()) return true;
    const std::string password = GetPassword();
    // Yields 0 when the chosen check passes, otherwise the string id to show.
    const auto refusal = [&](bool asciiCheck) -> std::uint32_t {
        if (asciiCheck) return IsPrintableAscii(password) ? 0 : notAsciiId;
        return password == GetConfirmation() ? 0 : mismatchId;
    };
    const bool asciiFirst = order == CheckOrder::AsciiFirst;
    // The order decides which failure is shown. AsciiFirst runs {true, false}: the ASCII check,
    // then the mismatch check. The first failure stops the loop.
    for (const bool asciiCheck : {asciiFirst, !asciiFirst}) {
        if (const std::uint32_t textId = refusal(asciiCheck)) {
            // Focus goes to the password edit even when the mismatch check fails.
            repository_wizard::RefuseInput(page_, password_, textId);
            return false;
        }
    }
    return true;
}

void CEncryptionFields::OnEnableToggled(bool checked) {
    // Only a user check outside a load asks the server; an uncheck or a load goes straight to
    // enabling.
    if (checked && !loading_ && !HasFeatureOrShowFailure(model_, &page_, feature_)) {
        repository_wizard::RefuseInput(page_, enable_, refusalId_);
        // The nested toggled call under loading_ skips the check and its report, so the Changed
        // below reports once.
        loading_ = true;
        enable_->setChecked(false);
        loading_ = false;
    }
    UpdateEnabled();
    Changed();
}

void CEncryptionFields::UpdateEnabled() {
    for (QWidget* field : std::initializer_list<QWidget*>{algorithm_, password_, confirmation_}) {
        platform::EnableWithLabel(field, IsEnabled());
    }
}

void CEncryptionFields::Changed() {
    // Suppressed during loads; text changes from SetPasswords still report.
    if (!loading_ && onChange_) onChange_();
}
