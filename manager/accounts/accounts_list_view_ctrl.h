#pragma once

// A list of system accounts held by their security identifiers (server administrators,
// repository supervisors): each row keeps its identifier and shows the account's name
// (account_display_name.h) with the user picture. Attach it to an existing list first.

#include "manager/client/model.h"

#include <QTreeWidget>

#include <string>
#include <vector>

class CAccountsListViewCtrl {
public:
    /// `model` (not owned) outlives the control; it names the identifiers this computer does not
    /// know.
    explicit CAccountsListViewCtrl(CModel& model) : model_(model) {}

    /// Takes over `list` (not owned, outlives the control): one "Name" column 200 pixels wide,
    /// whole-row selection, the pictures of bitmap 101.
    void Attach(QTreeWidget* list);

    /// Appends a row for each identifier not listed yet (compared exactly); true when any was
    /// added.
    bool AddAccounts(const std::vector<std::string>& sids);
    /// The identifiers of all rows, in row order.
    std::vector<std::string> GetAccounts() const;
    /// Clears the selection, then selects, focuses and scrolls to each row whose identifier is
    /// in `sids`.
    void SelectAccounts(const std::vector<std::string>& sids);
    /// Deletes the selected rows; true when any was deleted.
    bool RemoveSelectedAccounts();

private:
    CModel& model_;
    QTreeWidget* list_ = nullptr;
};
