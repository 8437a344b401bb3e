#pragma once

// A page of a property sheet or wizard. The sheet sends the page its notifications through the
// Notify* entry points; each runs the page's own handler (On*) guarded: a failure is reported
// with the page as owner and answered as "stay" (the page keeps what was typed).

#include "platform/ui/control_id.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace platform {

class PropertySheetBase;

// Answers to OnApply.
inline constexpr int PSNRET_NOERROR = 0;
/// The page's input is invalid: the sheet stays open and shows this page.
inline constexpr int PSNRET_INVALID = 1;
/// The page's input is invalid: the sheet stays open on the page that was shown.
inline constexpr int PSNRET_INVALID_NOCHANGEPAGE = 2;

// Answers to OnWizardNext and OnWizardBack besides a page id.
inline constexpr int kNextPageInOrder = 0;
inline constexpr int kStayOnPage = -1;

class PropertyPage : public QWidget {
public:
    /// `id` is the page's template id; it is also the id wizard navigation answers.
    explicit PropertyPage(int id, QWidget* parent = nullptr);

    int Id() const { return id_; }
    /// The tab text, and the window title of a wizard while this page is shown.
    const QString& Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    /// The wizard header texts; empty for none.
    const QString& HeaderTitle() const { return headerTitle_; }
    const QString& HeaderSubtitle() const { return headerSubtitle_; }
    void SetHeaderTitle(const QString& text) { headerTitle_ = text; }
    void SetHeaderSubtitle(const QString& text) { headerSubtitle_ = text; }

    /// The sheet that holds the page; null before it is added to one.
    PropertySheetBase* Sheet() const { return sheet_; }
    /// True once the page has been activated for the first time (OnInitDialog has run).
    bool IsCreated() const { return created_; }

    template <class T = QWidget>
    T* Control(int id) const {
        return FindControl<T>(this, id);
    }

    // Entry points for the sheet.
    void NotifyCreate();
    virtual void NotifySetActive();
    /// False when the page refuses to be left.
    virtual bool NotifyKillActive();
    /// PSNRET_NOERROR, PSNRET_INVALID or PSNRET_INVALID_NOCHANGEPAGE.
    virtual int NotifyApply();
    virtual void NotifyReset();
    /// False when the page refuses the cancel.
    virtual bool NotifyQueryCancel();
    /// kNextPageInOrder, kStayOnPage or the id of the page to show.
    virtual int NotifyWizardNext();
    virtual int NotifyWizardBack();
    /// False when the page refuses to finish.
    virtual bool NotifyWizardFinish();

protected:
    /// One-time set-up when the page is first activated: load the state into the controls.
    virtual void OnInitDialog() {}
    virtual void OnSetActive() {}
    virtual bool OnKillActive() { return true; }
    /// Writes the page's edits. PSNRET_NOERROR, or PSNRET_INVALID / PSNRET_INVALID_NOCHANGEPAGE
    /// to keep the sheet open.
    virtual int OnApply() { return PSNRET_NOERROR; }
    /// The sheet is cancelled: the page's edits are dropped.
    virtual void OnReset() {}
    virtual bool OnQueryCancel() { return true; }
    virtual int OnWizardNext() { return kNextPageInOrder; }
    virtual int OnWizardBack() { return kNextPageInOrder; }
    virtual bool OnWizardFinish() { return true; }
    /// Derives what is enabled (wizard buttons, dependent controls) from the page's state; runs
    /// after OnInitDialog, after OnSetActive and whenever an input watched with UpdateOnChange
    /// changes.
    virtual void UpdateButtonStatus() {}

    /// Calls UpdateButtonStatus whenever the value of `input` changes.
    void UpdateOnChange(QWidget* input);
    /// Runs `action`; a failure is reported with this page as owner. Returns whether it succeeded.
    bool Guard(const std::function<void()>& action);

private:
    friend class PropertySheetBase;
    int id_;
    QString title_;
    QString headerTitle_;
    QString headerSubtitle_;
    PropertySheetBase* sheet_ = nullptr;
    bool created_ = false;
};

} // namespace platform
