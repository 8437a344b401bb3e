#pragma once

// The retention period of a backup job: a label (text given by the caller) and an editable
// drop-down (id 1240) that takes digits only, at most four, with the presets 7, 14, 30, 90, 365.

#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;

namespace platform {
class CBasePropertyPageImpl;
}

class CRetentionEditor : public QWidget {
public:
    static constexpr int kComboId = 1240;

    /// `label` carries the access key ("Backup retention &period (days):").
    explicit CRetentionEditor(const QString& label, QWidget* parent = nullptr);

    /// Shows `days` as the text, without a change notification.
    void SetValue(std::uint32_t days);
    /// The leading digits of the text as a decimal number; 0 when there are none.
    std::uint32_t GetValue() const;

    /// Refuses a value of 0 with string 210 as an error box owned by `page` and moves the focus
    /// to the drop-down; true when the value is valid.
    bool CheckValue(platform::CBasePropertyPageImpl& page);

    /// Called after every change the user makes to the text.
    void SetChangeCallback(std::function<void()> callback);

    QComboBox* Combo() const { return combo_; }

private:
    QComboBox* combo_ = nullptr;
    std::function<void()> changed_;
    bool loading_ = false;
};
