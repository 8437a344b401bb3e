#pragma once

// The weekly timetable editor shared by the job wizards and the job property pages: a time picker
// (id 1241) and the seven day boxes "&Monday" (1243) to "Saturda&y" (1248) and "S&unday" (1242);
// and the link line that shows and picks the weekly full-backup slot of an incremental job (1260).

#include "manager/client/remote_jobs.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QTimeEdit;

namespace platform {
class LinkControl;
}

/// The time picker above the day boxes (Monday to Saturday, then Sunday). The picker shows the
/// console user's locale pattern (24-hour or with the AM/PM marker where the locale puts it).
class CScheduleEditor : public QWidget {
public:
    /// Set-up reads the locale: raises an Exception "Cannot get system locale information" when it
    /// cannot be read.
    explicit CScheduleEditor(QWidget* parent = nullptr);

    /// Shows the schedule: the picker gets hour and minute, exactly the listed days are checked
    /// (values above 6 are ignored). The change callback is not called.
    void SetSchedule(const RemoteJobSchedule& schedule);
    /// The checked days ordered Monday to Saturday, then Sunday, and the picker's hour and minute.
    RemoteJobSchedule GetSchedule() const;
    /// Whether at least one day is checked.
    bool HasDay() const;

    /// Called after every change the user makes to the time or a day box.
    void SetChangeCallback(std::function<void()> callback);

    QTimeEdit* TimePicker() const { return picker_; }
    /// The box of day `day` (0 Sunday to 6 Saturday); null for other values.
    QCheckBox* DayBox(std::uint32_t day) const;

private:
    void NotifyChange();

    QTimeEdit* picker_ = nullptr;
    std::array<QCheckBox*, 7> dayBoxes_{}; // indexed by day number
    std::function<void()> changed_;
    bool loading_ = false;
};

/// "Weekly full backups will be created every <a>%s at %s</a>": the underlined part opens
/// CFullBackupTimePickerDlg with the current slot; OK there replaces the slot and rebuilds the
/// line, Cancel changes nothing.
class CFullBackupSlotLine : public QWidget {
public:
    explicit CFullBackupSlotLine(QWidget* parent = nullptr);

    /// Shows the slot without a change notification. Raises an Exception "Cannot format time" for
    /// an hour or minute out of range.
    void SetSlot(std::uint32_t day, std::uint32_t hour, std::uint32_t minute);
    std::uint32_t GetDay() const { return day_; }
    std::uint32_t GetHour() const { return hour_; }
    std::uint32_t GetMinute() const { return minute_; }

    /// Called after the user chose a new slot through the dialog.
    void SetChangeCallback(std::function<void()> callback);

    /// Opens the slot dialog as the link does (failures are reported over this line).
    void OpenPicker();

    platform::LinkControl* Link() const { return link_; }

private:
    void Rebuild();

    platform::LinkControl* link_ = nullptr;
    std::uint32_t day_ = kSaturday;
    std::uint32_t hour_ = 1;
    std::uint32_t minute_ = 0;
    std::function<void()> changed_;
};

/// Sets up a time picker for hour and minute: the locale's pattern, widened to its ideal width,
/// showing `hour`:`minute`. Raises an Exception "Cannot get system locale information" when the
/// locale cannot be read.
void SetUpTimePicker(QTimeEdit* picker, std::uint32_t hour, std::uint32_t minute);
