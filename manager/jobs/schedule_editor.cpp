/*
 * Builds the weekly schedule editor and the full-backup slot line. The editor keeps a time picker
 * and one check box per day, indexed by day number with Sunday as 0. Both the picker and the boxes
 * report through NotifyChange, which SetSchedule silences with loading_, and GetSchedule reads the
 * boxes in kDayBoxes order. CFullBackupSlotLine holds a day and a time, shows them as a link and
 * opens the picker dialog when the link is activated, calling its callback only after the dialog
 * is accepted.
 */
#include "manager/jobs/schedule_editor.h"

#include "manager/client/display_format.h"
#include "manager/jobs/full_backup_time_picker_dlg.h"
#include "manager/jobs/schedule_texts.h"
#include "platform/base/text_format.h"
#include "platform/ui/control_id.h"
#include "platform/ui/failure_reporter.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTimePickerId = 1241;
constexpr int kFullBackupLineId = 1260;

struct DayBoxLayout {
    std::uint32_t day;
    int id;
    const char* text;
};

// Monday first, Sunday last: the order of the boxes and of the days a schedule is written with.
constexpr std::array<DayBoxLayout, 7> kDayBoxes = {{{1, 1243, "&Monday"},
                                                  {2, 1244, "&Tuesday"},
                                                  {3, 1245, "&Wednesday"},
                                                  {4, 1246, "T&hursday"},
                                                  {5, 1247, "&Friday"},
                                                  {6, 1248, "Saturda&y"},
                                                  {0, 1242, "S&unday"}}};
// With four columns, Monday to Thursday fill the first row and Friday to Sunday fill the first
// three cells of the second.
constexpr int kDayColumns = 4;

// The Windows time picture of TimePatternForLocale as a Qt display format: "tt" is the AM/PM
// marker, and Qt reads "hh" as a 12-hour field when the format has a marker.
QString QtTimeFormat(const std::string& pattern) {
    QString format = platform::ToQString(pattern);
    // Example: "h:mm tt" becomes "h:mm AP".
    format.replace(QStringLiteral("tt"), QStringLiteral("AP"));
    return format;
}

} // namespace

void SetUpTimePicker(QTimeEdit* picker, std::uint32_t hour, std::uint32_t minute) {
    picker->setLocale(QLocale());
    picker->setDisplayFormat(QtTimeFormat(TimePatternForLocale(LOCALE_NAME_USER_DEFAULT)));
    // The width is taken after the display format is set, because the size hint depends on the
    // format.
    picker->setMinimumWidth(std::max(picker->minimumWidth(), picker->sizeHint().width()));
    // Values out of range wrap around: hour 25 and minute 70 show as 01:10.
    picker->setTime(QTime(static_cast<int>(hour % 24), static_cast<int>(minute % 60)));
}

CScheduleEditor::CScheduleEditor(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    picker_ = platform::WithId(kTimePickerId, new QTimeEdit(this));
    SetUpTimePicker(picker_, 0, 0);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(picker_);
    pickerRow->addStretch(1);
    layout->addLayout(pickerRow);

    auto* days = new QGridLayout;
    for (std::size_t i = 0; i < kDayBoxes.size(); ++i) {
        const DayBoxLayout& dayBox = kDayBoxes[i];
        auto* box = platform::WithId(dayBox.id, new QCheckBox(QString::fromUtf8(dayBox.text), this));
        // dayBoxes_ is indexed by day number, not by position, so Sunday's box, which is created
        // last, sits at index 0.
        dayBoxes_[dayBox.day] = box;
        days->addWidget(box, static_cast<int>(i) / kDayColumns, static_cast<int>(i) % kDayColumns);
        connect(box, &QCheckBox::toggled, this, [this] { NotifyChange(); });
    }
    layout->addLayout(days);
    connect(picker_, &QTimeEdit::timeChanged, this, [this] { NotifyChange(); });
}

void CScheduleEditor::SetSchedule(const RemoteJobSchedule& schedule) {
    loading_ = true;
    picker_->setTime(QTime(static_cast<int>(schedule.hour % 24), static_cast<int>(schedule.minute % 60)));
    // All boxes are cleared first, so any day missing from the schedule ends up unchecked; DayBox
    // skips day numbers that have no box.
    for (QCheckBox* box : dayBoxes_) box->setChecked(false);
    for (std::uint32_t day : schedule.daysOfWeek) {
        if (QCheckBox* box = DayBox(day)) box->setChecked(true);
    }
    loading_ = false;
}

RemoteJobSchedule CScheduleEditor::GetSchedule() const {
    RemoteJobSchedule schedule;
    // Example: Wednesday and Sunday checked give daysOfWeek {3, 0}, with Sunday last.
    for (const DayBoxLayout& dayBox : kDayBoxes) {
        if (dayBoxes_[dayBox.day]->isChecked()) schedule.daysOfWeek.push_back(dayBox.day);
    }
    schedule.hour = static_cast<std::uint32_t>(picker_->time().hour());
    schedule.minute = static_cast<std::uint32_t>(picker_->time().minute());
    return schedule;
}

bool CScheduleEditor::HasDay() const {
    return std::any_of(dayBoxes_.begin(), dayBoxes_.end(), [](const QCheckBox* box) { return box->isChecked(); });
}

void CScheduleEditor::SetChangeCallback(std::function<void()> callback) { changed_ = std::move(callback); }

QCheckBox* CScheduleEditor::DayBox(std::uint32_t day) const {
    // A day number at or beyond the array size gives nullptr instead of an out-of-range read.
    return day < dayBoxes_.size() ? dayBoxes_[day] : nullptr;
}

void CScheduleEditor::NotifyChange() {
    if (!loading_ && changed_) changed_();
}

CFullBackupSlotLine::CFullBackupSlotLine(QWidget* parent) : QWidget(parent) {
    // The id goes on the whole line as its object name.
    setObjectName(QString::number(kFullBackupLineId));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    link_ = new platform::LinkControl(this);
    link_->setWordWrap(true);
    layout->addWidget(link_, 1);
    // Activation runs inside platform::Guarded, with this widget.
    link_->OnActivated([this](const QString&) { platform::Guarded(this, [this] { OpenPicker(); }); });
    // Built once here so that the line has text, from the members' initial values, before SetSlot
    // is ever called.
    Rebuild();
}

void CFullBackupSlotLine::SetSlot(std::uint32_t day, std::uint32_t hour, std::uint32_t minute) {
    day_ = day;
    hour_ = hour;
    minute_ = minute;
    Rebuild();
}

void CFullBackupSlotLine::SetChangeCallback(std::function<void()> callback) { changed_ = std::move(callback); }

void CFullBackupSlotLine::OpenPicker() {
    CFullBackupTimePickerDlg dialog(day_, hour_, minute_);
    // Any result other than IDOK leaves the slot alone and skips the callback.
    if (dialog.DoModal(window()) != platform::IDOK) return;
    SetSlot(dialog.GetDay(), dialog.GetHour(), dialog.GetMinute());
    // SetSlot rebuilds the text first, so the callback runs with the line already updated.
    if (changed_) changed_();
}

void CFullBackupSlotLine::Rebuild() {
    // Only the day and the time sit inside the <a> markup, so only they can be clicked.
    link_->SetLinkText(platform::Format("Weekly full backups will be created every <a>%s at %s</a>",
                                        DayName(day_).c_str(), TimeText(hour_, minute_).c_str()));
}
