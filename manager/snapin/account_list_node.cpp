/*
 * Keeps the account list of a Users or Groups node and fills the console's result pane from it.
 * Load builds one row node per name from ListAccounts, and InsertRows adds a row per node, with
 * the node's cookie as the row's data. OnRefresh first clears the rows in every view, then
 * rebuilds the list, then lets the views insert the new rows, using the two view-change codes
 * below.
 */
#include "manager/snapin/account_list_node.h"

#include "manager/snapin/mmc_component.h"
#include "manager/snapin/node_types.h"

namespace {

// Data codes passed through UpdateViews to OnViewChange.
constexpr LPARAM kClearRows = 0;
constexpr LPARAM kInsertRows = 1;

} // namespace

CAccountListNode::CAccountListNode(CModel& model, const AccountNodeKind& kind)
    : CAccountNodeBase(model, kind, kind.typeName, kImageAccountList) {}

void CAccountListNode::Load() {
    accounts_.clear();
    // The flag stays false if ListAccounts throws, so the next show tries the read again.
    loaded_ = false;
    for (std::string& name : ListAccounts()) accounts_.push_back(MakeAccountNode(std::move(name)));
    loaded_ = true;
}

void CAccountListNode::InsertRows(IResultData* rows) {
    if (!rows) return;
    for (const std::unique_ptr<CBaseNodeItem>& account : accounts_) {
        RESULTDATAITEM row = *account->GetResultData();
        // The text is asked for by the console when it draws the row; image and cookie come from
        // the node.
        row.str = MMC_TEXTCALLBACK;
        row.nImage = account->GetImageIndex();
        row.lParam = account->GetCookie();
        // The first failed insert throws; rows inserted before it stay in the view.
        if (HRESULT hr = rows->InsertItem(&row); FAILED(hr)) throw ComException(hr);
    }
}

HRESULT CAccountListNode::OnShow(const NodeContext& context, HSCOPEITEM item, bool showing) {
    const platform::ComPtr<IResultData> rows = ResultDataOf(context.console);
    if (rows) rows->DeleteAllRsltItems();
    CBaseNodeItem::OnShow(context, item, showing);
    // Rows are listed only while the node is being shown and has no message title.
    if (!showing || !GetMessageTitle().empty()) return S_OK;
    if (!loaded_) Load();
    InsertRows(rows.get());
    return S_OK;
}

HRESULT CAccountListNode::OnRefresh(const NodeContext& context) {
    WithRefreshStatus(context.console, [&] {
        // Views drop their rows before the nodes whose cookies the rows carry are destroyed.
        UpdateViews(context.console, kClearRows);
        accounts_.clear();
        loaded_ = false;
        Load();
        UpdateViews(context.console, kInsertRows);
    });
    return S_OK;
}

HRESULT CAccountListNode::OnViewChange(const NodeContext& context, LPARAM data, LPARAM) {
    // Only the component whose shown node is this one touches its rows.
    if (!context.component || context.component->ShownNode() != this) return S_OK;
    const platform::ComPtr<IResultData> rows = ResultDataOf(context.console);
    if (!rows) return S_OK;
    if (data == kClearRows) rows->DeleteAllRsltItems();
    else if (data == kInsertRows) InsertRows(rows.get());
    return S_OK;
}

void CAccountListNode::OnModelChange(const NodeContext& context, const ModelChange&) {
    // A list never read is left alone; it is read when first shown.
    if (loaded_) OnRefresh(context);
}
