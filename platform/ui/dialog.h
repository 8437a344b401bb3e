#pragma once

// The base of the console's dialogs. A dialog is written in one shape:
//   set up (build the controls with their template ids, WithId), connect (OnClicked,
//   UpdateOnChange), and derive what is shown and enabled from the state in
//   UpdateOkButtonStatus(), which runs after OnInitDialog and whenever a watched input changes.
// Dialogs run through DoModal (the ModalRunner) and end with IDOK, IDCANCEL or the code given to
// EndDialog. Every handler the dialog runs is guarded: a failure is reported with the dialog as
// owner (failure_reporter.h) and the dialog stays open.

#include "platform/base/presenter.h"
#include "platform/ui/control_id.h"
#include "platform/ui/modal_runner.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include <functional>
#include <initializer_list>
#include <utility>

namespace platform {

class Dialog : public QDialog, public ModalWindow {
public:
    /// `resourceId` is the id of the dialog's template (0 when it has none).
    explicit Dialog(QWidget* parent = nullptr, int resourceId = 0);

    int ResourceId() const { return resourceId_; }

    /// The control with id `id` and type T; null when there is none.
    template <class T = QWidget>
    T* Control(int id) const {
        return FindControl<T>(this, id);
    }

    /// Runs the dialog modally (ModalRunner) over `owner` and returns how it ended.
    int DoModal(QWidget* owner = nullptr);
    /// Ends a modal run with `result`.
    void EndDialog(int result) { done(result); }
    /// Clicks the enabled button `id` as the user would; false when there is none or it is disabled.
    bool PressButton(int id) { return platform::PressButton(this, id); }

    /// Runs OnInitDialog and UpdateOkButtonStatus once, before the first show or modal run.
    void PrepareModal() override;
    /// Esc and the close box: OnCancel.
    void reject() override;

protected:
    /// One-time set-up: load the state into the controls.
    virtual void OnInitDialog() {}
    /// The OK button (IDOK). The default ends with IDOK; validate here and stay open on failure.
    virtual void OnOK() { EndDialog(IDOK); }
    /// Cancel, Esc and the close box. The default ends with IDCANCEL.
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    /// Derives the enabled state of the controls (OK first of all) from the dialog's state.
    virtual void UpdateOkButtonStatus() {}

    /// A push button with id `id`. IDOK is the default button and runs OnOK; IDCANCEL runs OnCancel.
    QPushButton* MakeButton(int id, const QString& text);
    /// A row of buttons (MakeButton) pushed to the right, as at the bottom of a dialog.
    QHBoxLayout* MakeButtonRow(std::initializer_list<std::pair<int, QString>> buttons);
    /// Runs `handler`, guarded, whenever the button with id `id` is clicked. Throws
    /// std::logic_error when the dialog has no such button.
    void OnClicked(int id, std::function<void()> handler);
    /// Calls UpdateOkButtonStatus whenever the value of `input` changes (input_signals.h).
    void UpdateOnChange(QWidget* input);
    /// Runs `action`; a failure is reported with this dialog as owner. Returns whether it succeeded.
    bool Guard(const std::function<void()>& action);

    void showEvent(QShowEvent* event) override;

private:
    int resourceId_;
    bool initialized_ = false;
};

} // namespace platform
