#pragma once

// A tabbed property sheet: one tab per page, OK, Cancel and Apply. OK and Apply validate the
// current page (kill active), then apply every created page in order; the first page that
// refuses keeps the sheet open (PSNRET_INVALID also shows that page). Apply is enabled exactly
// while a page has unapplied changes (PageChanged / PageUnchanged). Esc anywhere in a page,
// including in a multi-line edit, cancels the sheet like Cancel.

#include "platform/ui/property_sheet_base.h"

class QStackedWidget;
class QTabBar;

namespace platform {

class PropertySheet : public PropertySheetBase {
public:
    explicit PropertySheet(QWidget* parent = nullptr);

    /// Sheets used as sub-dialogs have no Apply button. Call before the sheet opens.
    void SetApplyButton(bool shown);
    /// Whether the title bar offers context help (off by default).
    void SetContextHelpButton(bool shown);

    /// OK becomes Close and Cancel is disabled.
    void CancelToClose() override;

protected:
    void ShowPage(int index) override;
    void PageAdded(PropertyPage* page) override;
    void ChangedPagesUpdated() override;
    void OnOK() override;

private:
    /// Validates the current page and applies every created page; true when all succeeded.
    bool ApplyAll();
    void OnApplyNow();

    QTabBar* tabs_;
    QStackedWidget* stack_;
    QPushButton* apply_;
    bool switching_ = false;
};

} // namespace platform
