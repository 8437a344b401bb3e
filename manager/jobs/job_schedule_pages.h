#pragma once

// The "Schedule" tab of a job's property sheet: a heading, the weekly timetable editor and, at
// the bottom, the help link, or the note "The job is currently disabled and will not run." in its
// place while the job is disabled. Apply refuses an empty day set; otherwise it sends the
// schedule (an incremental backup job's apply also sends its policy with the weekly full-backup
// slot).

#include "manager/jobs/job_property_page.h"

#include <cstdint>
#include <string>

class CFullBackupSlotLine;
class CScheduleEditor;
class QLabel;
class QVBoxLayout;

namespace platform {
class CStaticTextWithIcon;
class HelpLink;
} // namespace platform

class CJobSchedulePage : public CJobPropertyPage {
public:
    static constexpr int kHeading = 1176;
    static constexpr int kDisabledNote = 1265;

    CScheduleEditor& Editor() const { return *editor_; }

protected:
    /// `emptyDaysId` is the string refusing an empty day set.
    CJobSchedulePage(int id, IcJobPropertySheet& sheet, std::uint32_t emptyDaysId, const char* helpText,
                     const char* helpAddress);

    /// The layout below the editor, for what a kind of job adds.
    QVBoxLayout* ExtraArea() const { return extra_; }
    void SetHeading(const QString& text);

    void Load() override;
    int ApplyChanges() override;
    /// Adds what else this kind of job stores with its schedule.
    virtual void AddScheduleChanges(RemoteJobChanges&) const {}

private:
    std::uint32_t emptyDaysId_;
    QLabel* heading_;
    CScheduleEditor* editor_;
    QVBoxLayout* extra_;
    platform::HelpLink* help_;
    platform::CStaticTextWithIcon* disabledNote_;
};

class CBackupJobSchedulePage final : public CJobSchedulePage {
public:
    static constexpr int kPageId = 312;

    explicit CBackupJobSchedulePage(IcBackupJobPropertySheet& sheet);

    CFullBackupSlotLine& SlotLine() const { return *slotLine_; }

protected:
    void Load() override;
    void AddScheduleChanges(RemoteJobChanges& changes) const override;

private:
    IcBackupJobPropertySheet& backupSheet_;
    CFullBackupSlotLine* slotLine_;
};

class CVerifyJobSchedulePage final : public CJobSchedulePage {
public:
    static constexpr int kPageId = 321;

    explicit CVerifyJobSchedulePage(IcVerifyJobPropertySheet& sheet);
};
