#pragma once

// The common part of the Users and Groups nodes: a scope node whose result pane lists the
// server's accounts of one kind, one owned row node per account in the order the server returned
// them (the console sorts the rows). The list is read when first shown and read again on Refresh
// and on the model events that the node is told about.

#include "manager/snapin/account_node_base.h"

#include <memory>
#include <string>
#include <vector>

class CAccountListNode : public CAccountNodeBase {
public:
    const std::vector<std::unique_ptr<CBaseNodeItem>>& GetAccountNodes() const { return accounts_; }
    bool IsLoaded() const { return loaded_; }

    std::vector<ColumnSpec> GetColumns() const override { return {{"Name", 200}}; }
    /// Clears the view's rows; when showing, inserts the column, reads the list unless it is read
    /// and inserts one row per account.
    HRESULT OnShow(const NodeContext& context, HSCOPEITEM item, bool showing) override;
    /// Every view showing this node drops its rows, the list is read again and the views insert
    /// the new rows. A failed read leaves the list empty and is raised.
    HRESULT OnRefresh(const NodeContext& context) override;
    /// In a view that shows this node: data 0 deletes the rows, data 1 inserts the current ones.
    HRESULT OnViewChange(const NodeContext& context, LPARAM data, LPARAM hint) override;
    /// An account created or deleted: refreshes a list that has been read.
    void OnModelChange(const NodeContext& context, const ModelChange& change) override;

protected:
    /// `model` (not owned) outlives the node; the display name is the kind's type name.
    CAccountListNode(CModel& model, const AccountNodeKind& kind);

    /// The names of the accounts, as the server returns them.
    virtual std::vector<std::string> ListAccounts() = 0;
    virtual std::unique_ptr<CBaseNodeItem> MakeAccountNode(std::string name) = 0;

private:
    void Load();
    void InsertRows(IResultData* rows);

    std::vector<std::unique_ptr<CBaseNodeItem>> accounts_;
    bool loaded_ = false;
};
