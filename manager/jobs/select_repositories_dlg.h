#pragma once

// Picks repositories of the server: a resizable dialog with a multi-selection list
// "&Repositories:" (all repositories of the server in natural order, read when the dialog
// opens; a failure to read them is shown over the dialog, which then lists nothing). OK is
// enabled while a row is selected; a double-click confirms.

#include "platform/ui/dialog.h"

#include <string>
#include <vector>

class CModel;
class QListWidget;

class CSelectRepositoriesDlg : public platform::Dialog {
public:
    static constexpr int kResourceId = 314;
    static constexpr int kListId = 1237;

    /// `caption` is the window title ("Add repositories to backup").
    CSelectRepositoriesDlg(CModel& model, const QString& caption, QWidget* parent = nullptr);

    /// The names selected when OK was pressed, in list order.
    std::vector<std::string> GetSelected() const { return selected_; }

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    CModel& model_;
    QListWidget* list_ = nullptr;
    std::vector<std::string> selected_;
};
