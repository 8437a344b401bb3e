/*
 * Base of the job property pages: Reload fills the controls from the sheet's record through Load,
 * and Send pushes one page's changes through the sheet and then reloads.
 */
#include "manager/jobs/job_property_page.h"

#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "platform/ui/qt_text.h"

CJobPropertyPage::CJobPropertyPage(int id, const QString& title, IcJobPropertySheet& sheet)
    : CBasePropertyPageImpl(id), sheet_(sheet) {
    SetTitle(title);
}

void CJobPropertyPage::Reload() {
    // RAII guard, so loading_ is cleared even when Load throws and later user input is not ignored
    // by Changed.
    struct LoadingScope {
        bool& flag;
        explicit LoadingScope(bool& f) : flag(f) { flag = true; }
        ~LoadingScope() { flag = false; }
    };
    try {
        LoadingScope loading(loading_);
        Load();
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(this), error);
    }
    // Runs after success or failure alike, leaving the page unmodified.
    SetModified(false);
    UpdateButtonStatus();
}

void CJobPropertyPage::OnInitDialog() { Reload(); }

int CJobPropertyPage::OnApply() {
    if (!IsModified()) return platform::PSNRET_NOERROR;
    return ApplyChanges();
}

int CJobPropertyPage::Send(const RemoteJobChanges& changes) {
    try {
        sheet_.Update(changes);
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(this), error);
        // No Reload here, so the typed input survives for the user to correct.
        return platform::PSNRET_INVALID;
    }
    Reload();
    return platform::PSNRET_NOERROR;
}

void CJobPropertyPage::Changed() {
    if (!loading_) SetModified(true);
}
