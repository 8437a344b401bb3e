/*
 * Lets the user pick the weekday and time of a weekly full backup. The constructor fills the day
 * list with day numbers as item data, Monday first. OnInitDialog selects the given day and sets up
 * the time picker. OnOK copies the choices into the fields the getters read, and OK is enabled
 * only while a day is selected.
 */
#include "manager/jobs/full_backup_time_picker_dlg.h"

#include "manager/jobs/schedule_editor.h"
#include "manager/jobs/schedule_texts.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_text.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The list order: Monday first, Sunday last.
constexpr std::array<std::uint32_t, 7> kListedDays = {1, 2, 3, 4, 5, 6, 0};
// setMinimumWidth takes pixels.
constexpr int kMinimumWidth = 300;

} // namespace

CFullBackupTimePickerDlg::CFullBackupTimePickerDlg(std::uint32_t day, std::uint32_t hour, std::uint32_t minute,
                                                   QWidget* parent)
    : Dialog(parent, kResourceId), day_(day), hour_(hour), minute_(minute) {
    setWindowTitle(QStringLiteral("Weekly full backup schedule"));
    picker_ = platform::WithId(kTimePickerId, new QTimeEdit(this));
    dayList_ = platform::WithId(kDayListId, new QComboBox(this));
    // Row index and day number differ: Monday is row 0 with data 1, and Sunday is row 6 with data
    // 0.
    for (std::uint32_t listed : kListedDays) dayList_->addItem(platform::ToQString(DayName(listed)), listed);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Perform weekly full backup"), this));
    auto* fields = new QFormLayout;
    auto* timeLabel = new QLabel(QStringLiteral("At the following tim&e:"), this);
    timeLabel->setBuddy(picker_);
    auto* dayLabel = new QLabel(QStringLiteral("On the following &day:"), this);
    dayLabel->setBuddy(dayList_);
    fields->addRow(timeLabel, picker_);
    fields->addRow(dayLabel, dayList_);
    layout->addLayout(fields);
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}}));
    setMinimumWidth(kMinimumWidth);
    UpdateOnChange(dayList_);
}

void CFullBackupTimePickerDlg::OnInitDialog() {
    // For a day outside 0 to 6, findData returns -1, setCurrentIndex(-1) leaves no selection, and
    // OK stays disabled.
    dayList_->setCurrentIndex(dayList_->findData(day_));
    SetUpTimePicker(picker_, hour_, minute_);
}

void CFullBackupTimePickerDlg::UpdateOkButtonStatus() {
    Control<QPushButton>(platform::IDOK)->setEnabled(dayList_->currentIndex() >= 0);
}

void CFullBackupTimePickerDlg::OnOK() {
    // With no day selected, OK does nothing and the dialog stays open with its old values.
    if (dayList_->currentIndex() < 0) return;
    day_ = dayList_->currentData().toUInt();
    // The time is split into separate fields; for example 23:30 stores hour 23 and minute 30.
    hour_ = static_cast<std::uint32_t>(picker_->time().hour());
    minute_ = static_cast<std::uint32_t>(picker_->time().minute());
    EndDialog(platform::IDOK);
}
