#pragma once

// The shape shared by the server pages that edit one group of server settings: the page window is
// built and filled from the server when the sheet first selects it; the first change marks the
// page modified; Apply writes the values, restarts the services that must read them, reloads
// what the server now holds and reports the page unchanged.

#include "manager/client/remote_settings.h"
#include "manager/server/server_property_sheet_interface.h"
#include "manager/server/tree_page_window.h"
#include "manager/server/tree_property_page.h"

#include <QVBoxLayout>

#include <cstdint>
#include <functional>
#include <vector>

class CModel;

class CServerSettingsPage : public CTreePropertyPage {
public:
    /// Builds the page window and loads the stored values. A failed load is shown over the
    /// window, which then stays disabled so nothing can be changed or applied.
    QWidget* Create(QWidget* parent) final;
    /// Nothing for an unmodified page. Otherwise Save; a refused or failed save keeps the page
    /// modified (what went wrong was shown). After a save, the services of ServicesToRestart are
    /// restarted when they run, the values reloaded and the page reported unchanged; a restart
    /// that did not complete is shown and does not undo the saved values, but still fails the
    /// apply, so the sheet stays open.
    int Apply() final;

    /// The page window; null before Create.
    CTreePageWindow* Window() const { return window_; }
    /// The page's control with id `id` and type T; null when there is none or before Create.
    template <class T = QWidget>
    T* Control(int id) const {
        return window_ ? window_->Control<T>(id) : nullptr;
    }

protected:
    /// `model` and `sheet` (not owned) outlive the page. `resourceId` names the page's template.
    CServerSettingsPage(CModel& model, IcServerPropertySheet& sheet, int resourceId)
        : model_(model), sheet_(sheet), resourceId_(resourceId) {}

    /// Adds the page's controls to `layout` of the new window `window`.
    virtual void BuildControls(CTreePageWindow& window, QVBoxLayout& layout) = 0;
    /// Reads the stored values into the controls; failures propagate.
    virtual void Load() = 0;
    /// Sends the page's values to the server. False when the page refused them or the user
    /// declined (the reason was shown); failures of the Exception family propagate and are shown
    /// by Apply.
    virtual bool Save() = 0;
    /// The services that read the saved values at start, in restart order; none for a page
    /// whose settings take effect at once.
    virtual std::vector<ServerService> ServicesToRestart() const { return {ServerService::Http}; }

    /// Marks the page modified whenever the value of `input` changes.
    void ModifyOnChange(QWidget* input);
    /// Shows string `textId` in a message box with `icon` (MB_ICON*) over the page and moves the
    /// focus to `control`, its text selected.
    void RefuseInput(QWidget* control, std::uint32_t textId, std::uint32_t icon);

    CModel& model_;
    IcServerPropertySheet& sheet_;

private:
    int resourceId_;
    CTreePageWindow* window_ = nullptr;
};
