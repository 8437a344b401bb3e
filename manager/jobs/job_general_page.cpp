/*
 * Shows a job's name and type read only, with an editable description. Load fills all three from
 * the sheet. ApplyChanges sends only the description, and every description edit calls Changed.
 */
#include "manager/jobs/job_general_page.h"

#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/control_id.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// A read-only QLineEdit still lets the user select and copy its text.
QLineEdit* ReadOnlyEdit(int id, QWidget* parent) {
    auto* edit = platform::WithId(id, new QLineEdit(parent));
    edit->setReadOnly(true);
    return edit;
}

} // namespace

CJobGeneralPage::CJobGeneralPage(IcJobPropertySheet& sheet)
    : CJobPropertyPage(kPageId, QStringLiteral("General"), sheet) {
    name_ = ReadOnlyEdit(kNameEdit, this);
    type_ = ReadOnlyEdit(kTypeEdit, this);
    description_ = platform::WithId(kDescriptionEdit, new QPlainTextEdit(this));
    // Tab moves focus to the next control instead of typing a tab character.
    description_->setTabChangesFocus(true);

    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    auto* fields = new QFormLayout;
    // Makes the edits and the description grow with the page width instead of keeping their size
    // hint.
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto addRow = [&](const QString& text, QWidget* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        fields->addRow(label, field);
    };
    addRow(QStringLiteral("Job &name:"), name_);
    addRow(QStringLiteral("Job &type:"), type_);
    addRow(QStringLiteral("&Description:"), description_);
    layout->addLayout(fields);
    // The link text and address come from the sheet rather than being fixed here.
    help_ = repository_wizard::AddHelpLink(layout, sheet.GetHelpLinkText(), sheet.GetHelpLinkAddress());

    connect(description_, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
}

void CJobGeneralPage::Load() {
    name_->setText(platform::ToQString(sheet_.GetJob().name));
    type_->setText(platform::ToQString(sheet_.GetTypeText()));
    description_->setPlainText(platform::ToQString(sheet_.GetJob().description));
}

int CJobGeneralPage::ApplyChanges() {
    // Only the description is set, untrimmed; the other members of the changes stay
    // default-constructed. ApplyChanges returns whatever Send returns.
    RemoteJobChanges changes;
    changes.description = platform::FromQString(description_->toPlainText());
    return Send(changes);
}
