/*
 * Builds the page around a summary box that fills it edge to edge, and refreshes the box from
 * SummaryText() whenever the page becomes active.
 */
#include "platform/ui/summary_page.h"

#include <QVBoxLayout>

namespace platform {

SummaryPage::SummaryPage(int id, const QString& headerTitle, const QString& headerSubtitle, QWidget* parent)
    : CBasePropertyPageImpl(id, headerTitle, headerSubtitle, parent) {
    box_ = WithId(kSummaryBoxId, new SummaryTextBox(this));
    // Enter presses Finish only while the page sits in a sheet.
    box_->OnEnter([this] {
        if (PropertySheetBase* sheet = Sheet()) sheet->Press(SheetButton::Finish);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box_, 1);
}

void SummaryPage::OnSetActive() {
    box_->SetSummaryText(SummaryText());
    if (PropertySheetBase* sheet = Sheet()) {
        sheet->SetFinishText(QStringLiteral("&Finish"));
        sheet->CancelToClose();
    }
}

} // namespace platform
