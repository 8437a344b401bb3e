#pragma once

// The base of the console's wizard and repository pages: a PropertyPage with header texts, a
// modified flag that drives the sheet's Apply button, wizard buttons, deferred focus, and a Next
// button relabelled while the page is active.
//
// A page edits a copy of its data: load it in OnInitDialog, call SetModified(true) on the first
// change (ModifyOnChange does it for an input), write the copy in OnApply and clear the flag.

#include "platform/ui/property_sheet_base.h"

#include <QString>

#include <optional>

namespace platform {

class CBasePropertyPageImpl : public PropertyPage {
public:
    /// Header texts are shown by wizards; empty for none.
    explicit CBasePropertyPageImpl(int id, const QString& headerTitle = {}, const QString& headerSubtitle = {},
                                   QWidget* parent = nullptr);

    /// Stores the flag and tells the sheet (changed: Apply enabled; unchanged: disabled when no
    /// other page has changes).
    void SetModified(bool modified = true);
    bool IsModified() const { return modified_; }

    /// Sets the wizard's buttons (PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH).
    void SetWizardButtons(unsigned flags);
    /// Moves the focus to `control` once the sheet has finished what it is doing (the request is
    /// queued); a line edit gets its text selected.
    void FocusControl(QWidget* control);

    /// The text of the Next button while this page is active ("Cr&eate"); none keeps the text.
    virtual std::optional<QString> GetNextButtonText() const { return std::nullopt; }

    /// Puts the page's Next text on the button, remembering the text it had.
    void NotifySetActive() override;
    /// When the page agrees to be left, gives the Next button its remembered text back.
    bool NotifyKillActive() override;

protected:
    /// Calls SetModified(true) whenever the value of `input` changes.
    void ModifyOnChange(QWidget* input);

private:
    bool modified_ = false;
    QString savedNextText_;
    bool nextTextSaved_ = false;
};

} // namespace platform
