#include "manager/server/server_settings_page.h"

#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "platform/ui/input_signals.h"
#include "platform/ui/qt_text.h"

#include <QLineEdit>

namespace {

// The margins of the page area's interior, in pixels.
constexpr int kMargin = 10;

} // namespace

QWidget* CServerSettingsPage::Create(QWidget* parent) {
    window_ = new CTreePageWindow(parent, resourceId_);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    BuildControls(*window_, *layout);
    try {
        Load();
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(window_), failure);
        window_->setEnabled(false);
    }
    // Filling the controls is no change of the user's.
    SetModified(false);
    return window_;
}

int CServerSettingsPage::Apply() {
    if (!IsModified() || !window_) return 0;
    try {
        if (!Save()) return kApplyFailed;
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(window_), failure);
        return kApplyFailed;
    }
    bool restarted = true;
    if (const std::vector<ServerService> services = ServicesToRestart(); !services.empty()) {
        try {
            sheet_.RestartServicesIfRunning(window_, services);
        } catch (const Exception& failure) {
            // The settings stay saved. The restart window has shown what went wrong with a
            // service; this also covers a failure before it opened.
            ShowError(platform::AsHandle(window_), failure);
            restarted = false;
        }
    }
    try {
        Load();
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(window_), failure);
    }
    SetModified(false);
    return restarted ? 0 : kApplyFailed;
}

void CServerSettingsPage::ModifyOnChange(QWidget* input) {
    platform::OnInputChanged(input, window_, [this] { SetModified(true); });
}

void CServerSettingsPage::RefuseInput(QWidget* control, std::uint32_t textId, std::uint32_t icon) {
    ShowMessage(platform::AsHandle(window_), platform::MB_OK | icon, textId);
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}
