/*
 * Each Notify* entry point wraps the matching virtual On* handler in Guard. Its answer is preset
 * to the refusing or staying value, so a handler that fails leaves that value to be returned.
 * Creation happens once per page, and button state is recomputed after both creation and every
 * activation.
 */
#include "platform/ui/property_page.h"

#include "platform/ui/failure_reporter.h"
#include "platform/ui/input_signals.h"

namespace platform {

PropertyPage::PropertyPage(int id, QWidget* parent) : QWidget(parent), id_(id) {}

void PropertyPage::NotifyCreate() {
    // created_ is set before the handler runs, so a failing OnInitDialog is not retried on later
    // activations.
    if (created_) return;
    created_ = true;
    Guard([this] {
        OnInitDialog();
        UpdateButtonStatus();
    });
}

void PropertyPage::NotifySetActive() {
    Guard([this] {
        OnSetActive();
        UpdateButtonStatus();
    });
}

bool PropertyPage::NotifyKillActive() {
    bool leave = false;
    Guard([&] { leave = OnKillActive(); });
    return leave;
}

int PropertyPage::NotifyApply() {
    // A failed OnApply leaves this value, which keeps the sheet open on whichever page is shown.
    int result = PSNRET_INVALID_NOCHANGEPAGE;
    Guard([&] { result = OnApply(); });
    return result;
}

void PropertyPage::NotifyReset() {
    Guard([this] { OnReset(); });
}

bool PropertyPage::NotifyQueryCancel() {
    bool cancel = false;
    Guard([&] { cancel = OnQueryCancel(); });
    return cancel;
}

int PropertyPage::NotifyWizardNext() {
    int target = kStayOnPage;
    Guard([&] { target = OnWizardNext(); });
    return target;
}

int PropertyPage::NotifyWizardBack() {
    int target = kStayOnPage;
    Guard([&] { target = OnWizardBack(); });
    return target;
}

bool PropertyPage::NotifyWizardFinish() {
    bool finish = false;
    Guard([&] { finish = OnWizardFinish(); });
    return finish;
}

void PropertyPage::UpdateOnChange(QWidget* input) {
    // Each change runs UpdateButtonStatus under Guard, so a failure there is reported with this
    // page as owner.
    OnInputChanged(input, this, [this] { Guard([this] { UpdateButtonStatus(); }); });
}

bool PropertyPage::Guard(const std::function<void()>& action) { return Guarded(this, action); }

} // namespace platform
