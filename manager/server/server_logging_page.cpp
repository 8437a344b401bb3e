/*
 * Builds the logging page with two check boxes, each with a note under it. Both are loaded from
 * the model's server settings and saved together in one SetLoggingOptions call.
 */
#include "manager/server/server_logging_page.h"

#include "manager/client/model.h"
#include "manager/repository/repository_wizard_parts.h"

#include <QLabel>

namespace {

// The notes sit under their boxes, in line with the box's text.
constexpr int kNoteIndent = 20;

QCheckBox* AddBoxWithNote(CTreePageWindow& window, QVBoxLayout& layout, int id, const QString& text,
                          const QString& note) {
    auto* box = platform::WithId(id, new QCheckBox(text, &window));
    layout.addWidget(box);
    QLabel* label = repository_wizard::AddText(&layout, note);
    // The left margin lines the note up under the box text; the 8-pixel bottom margin separates it
    // from the next box.
    label->setContentsMargins(kNoteIndent, 0, 0, 8);
    return box;
}

} // namespace

CServerLoggingPage::CServerLoggingPage(CModel& model, IcServerPropertySheet& sheet)
    : CServerSettingsPage(model, sheet, kResourceId) {}

void CServerLoggingPage::BuildControls(CTreePageWindow& window, QVBoxLayout& layout) {
    access_ = AddBoxWithNote(window, layout, kAccessLoggingBox, QStringLiteral("Acces&s Logging"),
                             QStringLiteral("Enables logging of all access attempts to Tessaro Server in terms of "
                                            "HTTP requests."));
    operational_ = AddBoxWithNote(window, layout, kOperationalLoggingBox, QStringLiteral("&Operational Logging"),
                                  QStringLiteral("Enables logging of Subversion activity in terms of logical "
                                                 "operations."));
    // The stretch keeps both boxes at the top of the page.
    layout.addStretch(1);
    ModifyOnChange(access_);
    ModifyOnChange(operational_);
}

void CServerLoggingPage::Load() {
    const RemoteServerSettings settings = model_.GetServerSettings();
    access_->setChecked(settings.accessLogging);
    operational_->setChecked(settings.operationalLogging);
}

bool CServerLoggingPage::Save() {
    model_.SetLoggingOptions(access_->isChecked(), operational_->isChecked());
    // Save never refuses; it always returns true after handing both values to the model.
    return true;
}
