/*
 * Builds the Schedule tab of the job property sheets on top of CJobPropertyPage. The base page
 * holds a heading, the schedule editor, an extra area for job-specific controls and, at the
 * bottom, the help link or the disabled note, depending on the job's enabled flag. ApplyChanges
 * checks the day set, then gathers the schedule plus whatever AddScheduleChanges adds before
 * calling Send. The backup page adds the full-backup slot line for incremental jobs and a policy
 * in its changes; the verify page adds only a fixed heading.
 */
#include "manager/jobs/job_schedule_pages.h"

#include "manager/jobs/job_help_links.h"
#include "manager/jobs/schedule_editor.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/control_id.h"
#include "platform/ui/link_control.h"
#include "platform/ui/static_text_with_icon.h"
#include "platform/ui/window_helpers.h"

#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr std::uint32_t kNoBackupDay = 214;
constexpr std::uint32_t kNoVerifyDay = 218;
constexpr int kNoteIconSize = 16;

} // namespace

CJobSchedulePage::CJobSchedulePage(int id, IcJobPropertySheet& sheet, std::uint32_t emptyDaysId,
                                   const char* helpText, const char* helpAddress)
    : CJobPropertyPage(id, QStringLiteral("Schedule"), sheet), emptyDaysId_(emptyDaysId) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    heading_ = platform::WithId(kHeading, new QLabel(this));
    heading_->setFont(platform::MakeBoldFont(heading_->font()));
    layout->addWidget(heading_);
    editor_ = new CScheduleEditor(this);
    layout->addWidget(editor_);
    extra_ = new QVBoxLayout;
    // The top margin separates whatever a subclass adds here from the editor.
    extra_->setContentsMargins(0, 8, 0, 0);
    layout->addLayout(extra_);

    help_ = repository_wizard::AddHelpLink(layout, helpText, helpAddress);
    disabledNote_ = platform::WithId(
        kDisabledNote, new platform::CStaticTextWithIcon(QStringLiteral("The job is currently disabled and will not run."), this));
    disabledNote_->SetIcon(platform::IDI_WARNING, kNoteIconSize, kNoteIconSize);
    disabledNote_->SetCenterImage(true);
    // Hidden until Load sees a disabled job.
    disabledNote_->hide();
    layout->addWidget(disabledNote_);

    // Editor edits mark the page modified; during Load, Changed ignores them.
    editor_->SetChangeCallback([this] { Changed(); });
}

void CJobSchedulePage::SetHeading(const QString& text) { heading_->setText(text); }

void CJobSchedulePage::Load() {
    editor_->SetSchedule(sheet_.GetSchedule());
    const bool enabled = sheet_.GetJob().enabled;
    // The note takes the help link's place, so exactly one of them is shown.
    help_->setVisible(enabled);
    disabledNote_->setVisible(!enabled);
}

int CJobSchedulePage::ApplyChanges() {
    if (!editor_->HasDay()) {
        // The focus goes to the Monday box as a day to tick.
        repository_wizard::RefuseInput(*this, editor_->DayBox(kMonday), emptyDaysId_);
        return platform::PSNRET_INVALID;
    }
    RemoteJobChanges changes;
    changes.schedule = editor_->GetSchedule();
    AddScheduleChanges(changes);
    return Send(changes);
}

CBackupJobSchedulePage::CBackupJobSchedulePage(IcBackupJobPropertySheet& sheet)
    : CJobSchedulePage(kPageId, sheet, kNoBackupDay, job_help_links::kBackupSchedulesText,
                       job_help_links::kBackupSchedules),
      backupSheet_(sheet) {
    slotLine_ = new CFullBackupSlotLine(this);
    ExtraArea()->addWidget(slotLine_);
    slotLine_->SetChangeCallback([this] { Changed(); });
}

void CBackupJobSchedulePage::Load() {
    const RemoteBackupJobInfo& job = backupSheet_.GetBackupJob();
    SetHeading(job.incremental ? QStringLiteral("Perform the incremental backup every week")
                               : QStringLiteral("Perform the full backup every week"));
    // The slot is set even when the line is hidden for a full job, keeping the line's values in
    // step with the record.
    slotLine_->setVisible(job.incremental);
    slotLine_->SetSlot(job.fullBackupDayOfWeek, job.fullBackupHour, job.fullBackupMinute);
    // Base Load runs last, loading the schedule and the help link or note that depends on the
    // enabled flag.
    CJobSchedulePage::Load();
}

void CBackupJobSchedulePage::AddScheduleChanges(RemoteJobChanges& changes) const {
    // Only incremental jobs carry the full-backup slot, so full jobs leave changes.policy
    // untouched.
    if (!backupSheet_.GetBackupJob().incremental) return;
    changes.policy = RemoteBackupPolicy{RemoteBackupPolicy::kIncremental, slotLine_->GetDay(), slotLine_->GetHour(),
                                        slotLine_->GetMinute()};
}

CVerifyJobSchedulePage::CVerifyJobSchedulePage(IcVerifyJobPropertySheet& sheet)
    : CJobSchedulePage(kPageId, sheet, kNoVerifyDay, job_help_links::kVerifySchedulesText,
                       job_help_links::kVerifySchedules) {
    SetHeading(QStringLiteral("Perform verification every week"));
}
