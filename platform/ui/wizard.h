#pragma once

// A Wizard97 wizard: a header with the current page's title and subtitle and the wizard's header
// picture, the page, and Back, Next (or Finish), Cancel. Next and Back ask the current page
// (OnWizardNext / OnWizardBack), which answers the id of the page to show, kNextPageInOrder for
// the adjacent page, or kStayOnPage. Finish asks OnWizardFinish and ends with IDOK; Cancel (or
// Esc) ends with IDCANCEL. The window title is the current page's title, or the wizard's title
// when the page has none.

#include "platform/ui/property_sheet_base.h"

#include <QPixmap>

class QLabel;
class QStackedWidget;
class QWidget;

namespace platform {

class Wizard : public PropertySheetBase {
public:
    /// Object names of the header parts, for tests.
    static constexpr const char* kHeaderTitle = "headerTitle";
    static constexpr const char* kHeaderSubtitle = "headerSubtitle";
    static constexpr const char* kHeaderBitmap = "headerBitmap";

    explicit Wizard(QWidget* parent = nullptr);

    void SetHeaderBitmap(const QPixmap& picture);

    /// PSWIZB_BACK, PSWIZB_NEXT, PSWIZB_FINISH, PSWIZB_DISABLEDFINISH: Back enabled with
    /// PSWIZB_BACK; with either finish flag the Finish button stands in place of Next (enabled
    /// with PSWIZB_FINISH); otherwise Next, enabled with PSWIZB_NEXT.
    void SetWizardButtons(unsigned flags) override;
    /// Back and Next disappear; Finish shows `text` and is enabled from now on.
    void SetFinishText(const QString& text) override;
    /// Cancel becomes Close.
    void CancelToClose() override;

protected:
    void ShowPage(int index) override;
    void PageAdded(PropertyPage* page) override;
    void UpdateWindowTitle() override;

private:
    void GoNext();
    void GoBack();
    void Finish();
    void MoveTo(int answer, int step);

    QWidget* header_;
    QLabel* headerTitle_;
    QLabel* headerSubtitle_;
    QLabel* headerBitmap_;
    QStackedWidget* stack_;
    bool finishTextSet_ = false;
};

} // namespace platform
