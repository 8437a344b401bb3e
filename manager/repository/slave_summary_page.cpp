/*
 * Implements the slave summary page. The constructor stacks a status line, a progress bar, a
 * hidden error line and a closing line, and wires a single-shot timer to Poll. OnSetActive reads
 * the master's revision count and either shows completion at once or starts the timer. Each Poll
 * reads the slave's count from the model and restarts the timer only while that count is below the
 * master's. An error replaces every progress line with the error line and ends the polling.
 */
#include "manager/repository/slave_summary_page.h"

#include "manager/client/exception.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/base/text_format.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_text.h"

#include <QVBoxLayout>

namespace {

const QString kComplete = QStringLiteral("Initial synchronization is now complete.");
const QString kReady = QStringLiteral("The new slave HALYX repository is ready to use. Click Finish to close the wizard.");
const QString kContinuesInBackground =
    QStringLiteral("The synchronization will continue in background if you click Finish and close the wizard.");
const QString kStatusUnavailable = QStringLiteral("Cannot get replication status of the new repository.");

// An empty word-wrapped label with a control id; the texts are set later by the Show methods.
QLabel* AddLine(QVBoxLayout* layout, int id) {
    auto* line = platform::WithId(id, new QLabel(layout->parentWidget()));
    line->setWordWrap(true);
    layout->addWidget(line);
    return line;
}

} // namespace

CSlaveSummaryPage::CSlaveSummaryPage(IcRepositoryWizard& wizard)
    : SummaryPage(create_wizard::kSlaveSummaryPage, QStringLiteral("Repository Created Successfully"),
                  QStringLiteral("Please review the created repository details.")),
      wizard_(wizard) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    layout->addSpacing(4);
    status_ = AddLine(layout, kStatusLine);
    progress_ = platform::WithId(kProgressBar, new QProgressBar(this));
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    error_ = AddLine(layout, kErrorLine);
    error_->hide();
    closing_ = AddLine(layout, kClosingLine);
    // Single-shot: a slow server call inside Poll cannot let ticks pile up, because Poll starts
    // the next tick itself.
    timer_.setSingleShot(true);
    timer_.setInterval(kPollInterval);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
}

CSlaveSummaryPage::~CSlaveSummaryPage() { timer_.stop(); }

void CSlaveSummaryPage::OnSetActive() {
    SummaryPage::OnSetActive();
    SetWizardButtons(platform::PSWIZB_FINISH);
    total_ = wizard_.GetMasterTotalRevisions();
    // A master with no revisions leaves nothing to synchronise, so the page shows completion
    // without polling.
    if (total_ == 0) {
        ShowComplete();
        return;
    }
    progress_->setRange(0, static_cast<int>(total_));
    ShowProgress(0);
    closing_->setText(kContinuesInBackground);
    timer_.start();
}

void CSlaveSummaryPage::Poll() {
    // Poll is public and may be called directly while the timer is running, so the timer is
    // stopped first.
    timer_.stop();
    std::optional<std::int32_t> current;
    try {
        current = wizard_.GetModel().GetRepository(wizard_.GetRepositoryName()).totalRevisions;
    } catch (const Exception& failure) {
        ShowError(platform::ToQString(platform::Format("Cannot get replication status of the new repository:\r\n%s",
                                                       failure.GetMessage().c_str())));
        return;
    }
    // A missing or negative count cannot be compared, so it gets the generic message, and the
    // timer is not restarted.
    if (!current || *current < 0) {
        ShowError(kStatusUnavailable);
        return;
    }
    // Negatives are excluded above, so the unsigned compare is exact. With a master count of 120,
    // a slave at 80 shows "revision 80 out of 120" and polls again; a slave at 120 or more is
    // complete.
    if (static_cast<std::uint32_t>(*current) < total_) {
        ShowProgress(static_cast<std::uint32_t>(*current));
        timer_.start();
        return;
    }
    ShowComplete();
}

void CSlaveSummaryPage::ShowProgress(std::uint32_t current) {
    status_->setText(platform::ToQString(
        platform::Format("Initial synchronization is in progress (revision %u out of %u):", current, total_)));
    progress_->setValue(static_cast<int>(current));
}

void CSlaveSummaryPage::ShowComplete() {
    // Filled at once: a bar stepping from its last value to full would suggest work still going on.
    progress_->setRange(0, 2);
    progress_->setValue(2);
    progress_->setValue(1);
    progress_->setRange(0, 1);
    status_->setText(kComplete);
    closing_->setText(kReady);
}

void CSlaveSummaryPage::ShowError(const QString& text) {
    // Every progress line is hidden and only the error text remains; none of the callers restarts
    // the timer afterwards.
    status_->hide();
    closing_->hide();
    progress_->hide();
    error_->setText(text);
    error_->show();
}
