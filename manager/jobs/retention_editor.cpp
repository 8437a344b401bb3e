/*
 * Builds the retention period editor and converts between its text and a day count. SetValue
 * writes the text with loading_ set, so the change callback stays quiet, while user edits reach
 * the callback through editTextChanged. GetValue parses the leading digits, and CheckValue refuses
 * zero.
 */
#include "manager/jobs/retention_editor.h"

#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/control_id.h"
#include "platform/ui/window_helpers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace {

constexpr std::uint32_t kInvalidRetention = 210;
constexpr int kMaxDigits = 4;
constexpr std::array<const char*, 5> kPresets = {"7", "14", "30", "90", "365"};

} // namespace

CRetentionEditor::CRetentionEditor(const QString& label, QWidget* parent) : QWidget(parent) {
    combo_ = platform::WithId(kComboId, new QComboBox(this));
    combo_->setEditable(true);
    // NoInsert keeps typed values out of the preset list.
    combo_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* preset : kPresets) combo_->addItem(QString::fromLatin1(preset));
    combo_->lineEdit()->setMaxLength(kMaxDigits);
    // The pattern also accepts an empty text, which GetValue reads as 0 and CheckValue then
    // refuses.
    combo_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), combo_));

    auto* caption = new QLabel(label, this);
    caption->setBuddy(combo_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption);
    layout->addWidget(combo_);
    layout->addStretch(1);
    connect(combo_, &QComboBox::editTextChanged, this, [this] {
        // editTextChanged also fires for setEditText, which is why loading_ is checked here.
        if (!loading_ && changed_) changed_();
    });
}

void CRetentionEditor::SetValue(std::uint32_t days) {
    loading_ = true;
    const QString text = QString::number(days);
    // A longer period stored by other means is shown whole rather than cut to four digits.
    combo_->lineEdit()->setMaxLength(std::max<int>(kMaxDigits, static_cast<int>(text.size())));
    combo_->setEditText(text);
    loading_ = false;
}

std::uint32_t CRetentionEditor::GetValue() const {
    std::uint32_t value = 0;
    for (QChar c : platform::ComboText(combo_)) {
        // isDigit also accepts digits of other scripts, and the comparison with '9' stops at those
        // as well. Example: "30" gives 30, and "" gives 0.
        if (!c.isDigit() || c.unicode() > '9') break;
        // Four digits at most can be typed; the cap keeps a longer text from wrapping around.
        value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c.unicode() - '0'), 99999999);
    }
    return value;
}

bool CRetentionEditor::CheckValue(platform::CBasePropertyPageImpl& page) {
    if (GetValue() != 0) return true;
    repository_wizard::RefuseInput(page, combo_, kInvalidRetention);
    return false;
}

void CRetentionEditor::SetChangeCallback(std::function<void()> callback) { changed_ = std::move(callback); }
