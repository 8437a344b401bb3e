#pragma once

// The window of a server property page: a dialog embedded in the tree sheet's page area. Its
// handlers are guarded like any dialog's; what it shows and enables is derived by the page's
// update function; a close request it receives itself (Esc) closes the whole sheet.

#include "platform/ui/dialog.h"

#include <functional>

class CTreePageWindow final : public platform::Dialog {
public:
    CTreePageWindow(QWidget* parent, int resourceId);

    /// Runs whenever a watched input changes (UpdateOnChange) and once when first shown.
    void SetUpdate(std::function<void()> update) { update_ = std::move(update); }
    void Update() { UpdateOkButtonStatus(); }

    using Dialog::Guard;
    using Dialog::OnClicked;
    using Dialog::UpdateOnChange;

protected:
    void OnCancel() override;
    void UpdateOkButtonStatus() override {
        if (update_) update_();
    }

private:
    std::function<void()> update_;
};
