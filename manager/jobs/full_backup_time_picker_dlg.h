#pragma once

// "Weekly full backup schedule": picks the day and time of an incremental job's weekly full
// backup. Run it with DoModal; after IDOK read the three values back.

#include "platform/ui/dialog.h"

#include <cstdint>

class QComboBox;
class QTimeEdit;

class CFullBackupTimePickerDlg : public platform::Dialog {
public:
    static constexpr int kResourceId = 324;
    static constexpr int kTimePickerId = 1241;
    static constexpr int kDayListId = 1264;

    /// `day` 0 Sunday to 6 Saturday; a value out of range selects no day, and OK stays disabled
    /// until a day is chosen.
    CFullBackupTimePickerDlg(std::uint32_t day, std::uint32_t hour, std::uint32_t minute, QWidget* parent = nullptr);

    std::uint32_t GetDay() const { return day_; }
    std::uint32_t GetHour() const { return hour_; }
    std::uint32_t GetMinute() const { return minute_; }

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    QTimeEdit* picker_ = nullptr;
    QComboBox* dayList_ = nullptr;
    std::uint32_t day_;
    std::uint32_t hour_;
    std::uint32_t minute_;
};
