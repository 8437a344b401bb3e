/*
 * Implements the page base. SetModified passes the flag on to the owning sheet, and FocusControl
 * defers the focus change through the event loop. NotifySetActive and NotifyKillActive work as a
 * pair: the first swaps the page's Next text onto the button, and the second restores the old text
 * only if a swap happened. Sheet() may be null, so each sheet call is skipped when the page has no
 * sheet.
 */
#include "platform/ui/base_property_page.h"

#include "platform/ui/input_signals.h"
#include "platform/ui/window_helpers.h"

#include <QPointer>
#include <QTimer>

namespace platform {

CBasePropertyPageImpl::CBasePropertyPageImpl(int id, const QString& headerTitle, const QString& headerSubtitle,
                                             QWidget* parent)
    : PropertyPage(id, parent) {
    SetHeaderTitle(headerTitle);
    SetHeaderSubtitle(headerSubtitle);
}

void CBasePropertyPageImpl::SetModified(bool modified) {
    modified_ = modified;
    if (PropertySheetBase* sheet = Sheet()) {
        if (modified) sheet->PageChanged(this);
        else sheet->PageUnchanged(this);
    }
}

void CBasePropertyPageImpl::SetWizardButtons(unsigned flags) {
    if (PropertySheetBase* sheet = Sheet()) sheet->SetWizardButtons(flags);
}

void CBasePropertyPageImpl::FocusControl(QWidget* control) {
    if (!control) return;
    QPointer<QWidget> target(control);
    // The request is queued with a zero delay so the focus lands after the sheet's current work.
    // The QPointer drops the request if the control is destroyed first.
    QTimer::singleShot(0, this, [this, target] {
        if (target) platform::FocusControl(this, target);
    });
}

void CBasePropertyPageImpl::NotifySetActive() {
    PropertySheetBase* sheet = Sheet();
    std::optional<QString> text;
    // text is set only when GetNextButtonText returns. The button is relabelled only when the page
    // names a text and has a sheet.
    Guard([&] { text = GetNextButtonText(); });
    if (sheet && text) {
        savedNextText_ = sheet->ButtonText(ID_WIZNEXT);
        nextTextSaved_ = true;
        sheet->SetButtonText(ID_WIZNEXT, *text);
    } else {
        savedNextText_.clear();
        nextTextSaved_ = false;
    }
    PropertyPage::NotifySetActive();
}

bool CBasePropertyPageImpl::NotifyKillActive() {
    // The text is restored only once the base agrees to leave. On a refusal the page stays active
    // and its label stays on the button.
    if (!PropertyPage::NotifyKillActive()) return false;
    if (nextTextSaved_) {
        if (PropertySheetBase* sheet = Sheet()) sheet->SetButtonText(ID_WIZNEXT, savedNextText_);
        nextTextSaved_ = false;
    }
    return true;
}

void CBasePropertyPageImpl::ModifyOnChange(QWidget* input) {
    OnInputChanged(input, this, [this] { SetModified(true); });
}

} // namespace platform
