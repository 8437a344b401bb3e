#pragma once

// The base of the pages of a job's property sheet. A page shows the sheet's record (Load) when it
// is first shown, after its own apply, and after another page's apply when it holds no unapplied
// changes; input the user makes marks it modified. Its apply sends its own change set, and only
// when it has changes.

#include "manager/jobs/job_property_sheet_interface.h"
#include "platform/ui/base_property_page.h"

class CJobPropertyPage : public platform::CBasePropertyPageImpl {
public:
    /// Shows the sheet's record in the controls; the page holds no unapplied changes afterwards.
    /// A failure is shown over the page.
    void Reload();

protected:
    CJobPropertyPage(int id, const QString& title, IcJobPropertySheet& sheet);

    /// Puts the sheet's record into the controls (user-change notifications are ignored meanwhile).
    virtual void Load() = 0;
    /// Checks the input and sends the page's changes (Send); only called when the page is modified.
    virtual int ApplyChanges() = 0;

    void OnInitDialog() override;
    int OnApply() override;

    /// Sends `changes` through the sheet and reloads the page. A failure is shown over the page and
    /// answered PSNRET_INVALID (the sheet stays open on this page with everything typed).
    int Send(const RemoteJobChanges& changes);
    /// The user changed an input: the page becomes modified (ignored while loading).
    void Changed();
    bool IsLoading() const { return loading_; }

    IcJobPropertySheet& sheet_;

private:
    bool loading_ = false;
};
