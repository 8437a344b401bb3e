/*
 * Keeps the Jobs node's rows in memory and feeds them to each console view. Load builds a row per
 * job record, and EnsureLoaded turns a failed load into a stored message; GetResultViewType and
 * OnShow load on first display. Refresh and UpdateRow broadcast a change code with UpdateAllViews,
 * and OnViewChange applies it in each view that shows this node's list.
 */
#include "manager/snapin/jobs_list_node.h"

#include "manager/client/compare.h"
#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/snapin/job_node.h"
#include "manager/snapin/job_windows.h"
#include "manager/snapin/mmc_component.h"
#include "manager/snapin/node_types.h"
#include "manager/snapin/server_shell.h"
#include "platform/base/presenter.h"
#include "platform/ui/qt_text.h"

namespace {

constexpr char kNotSupportedTitle[] = "Background jobs are not supported";
constexpr char kNotSupportedBody[] =
    "You are remotely connected to an outdated version of Tessaro Server that does not support background jobs. "
    "This feature is available starting from Tessaro Server 3.6.";
constexpr char kListingErrorTitle[] = "Unable to display background jobs";
constexpr std::uint32_t kCreatingNotSupported = 205;

/// OnViewChange data: drop the rows, insert the current rows, show one row again (hint: its
/// cookie).
constexpr LPARAM kClearRows = 0;
constexpr LPARAM kInsertRows = 1;
constexpr LPARAM kUpdateRow = 2;

} // namespace

CJobsListNode::CJobsListNode(CModel& model) : CBaseNodeItem(false), model_(model) {
    SetCustomSort(true);
    SetDisplayName(kJobsTypeName);
    SetImage(kImageAccountList, kImageAccountList);
}

CJobsListNode::~CJobsListNode() = default;

GUID CJobsListNode::GetNodeType() const { return kJobsNodeType; }

std::string CJobsListNode::GetNodeTypeName() const { return kJobsTypeName; }

std::vector<ColumnSpec> CJobsListNode::GetColumns() const {
    return {{"Name", 150}, {"Type", 150}, {"Status", 65}, {"Last Run", 80}, {"Last Run Details", 300}};
}

// An Exception raised by the feature query is shown as the listing error; both failure paths store
// a message and return false.
bool CJobsListNode::CheckSupported(IConsole2* console) {
    try {
        if (model_.IsFeatureSupported(ServerFeature::BackgroundJobs)) return true;
        ShowMessage(console, kNotSupportedTitle, kNotSupportedBody, Icon_Warning);
    } catch (const Exception& error) {
        ShowMessage(console, kListingErrorTitle, error.GetMessage());
    }
    return false;
}

// Rows are built in a local vector and moved in only after every record converted, so a raising
// ListJobs or an unknown job type leaves jobs_ empty and loaded_ false.
void CJobsListNode::Load() {
    jobs_.clear();
    loaded_ = false;
    std::vector<std::unique_ptr<CJobNode>> rows;
    for (std::unique_ptr<RemoteJobInfo>& record : model_.ListJobs())
        rows.push_back(std::make_unique<CJobNode>(*this, model_, CJobNodeImpl::Create(std::move(record))));
    jobs_ = std::move(rows);
    loaded_ = true;
}

bool CJobsListNode::EnsureLoaded(IConsole2* console) {
    if (loaded_) return true;
    try {
        Load();
        return true;
    } catch (const Exception& error) {
        ShowMessage(console, kListingErrorTitle, error.GetMessage());
        return false;
    }
}

// Text and picture come by callback, so a later UpdateItem re-reads them; lParam holds the cookie
// OnViewChange looks rows up by. A failed insert raises and leaves the rows already inserted in
// place.
void CJobsListNode::InsertRows(IResultData* rows) {
    if (!rows) return;
    for (const std::unique_ptr<CJobNode>& job : jobs_) {
        RESULTDATAITEM row;
        row.mask = RDI_STR | RDI_IMAGE | RDI_PARAM;
        row.str = MMC_TEXTCALLBACK;
        // Run, End, Enable and Disable change the picture of a row that stays in place.
        row.nImage = MMC_IMAGECALLBACK;
        row.lParam = job->GetCookie();
        if (HRESULT hr = rows->InsertItem(&row); FAILED(hr)) throw ComException(hr);
    }
}

// Loads at most once here: only when no message is stored and nothing is loaded. An old server or
// a failed listing leaves a stored message, which the base can then choose as the view.
HRESULT CJobsListNode::GetResultViewType(std::string& viewType, long& viewOptions) {
    // The message is stored without selecting again: the console is asking for the view now.
    if (GetMessageTitle().empty() && !loaded_ && CheckSupported(nullptr)) EnsureLoaded(nullptr);
    return CBaseNodeItem::GetResultViewType(viewType, viewOptions);
}

// The rows are inserted only when the list is being shown without a message; hiding or a message
// view stops after the base handler.
HRESULT CJobsListNode::OnShow(const NodeContext& context, HSCOPEITEM item, bool showing) {
    const platform::ComPtr<IResultData> rows = ResultDataOf(context.console);
    if (rows && GetMessageTitle().empty()) rows->DeleteAllRsltItems();
    CBaseNodeItem::OnShow(context, item, showing);
    if (!showing || !GetMessageTitle().empty()) return S_OK;
    if (!EnsureLoaded(context.console)) return S_OK;
    InsertRows(rows.get());
    return S_OK;
}

// Every view drops its rows before jobs_ is cleared, while the cookies they hold still point at
// live rows. After a failed load the message view stays. After a successful load that follows an
// earlier message, the node is selected again so the console asks for the view type anew.
void CJobsListNode::Refresh(IConsole2* console) {
    if (!CheckSupported(console)) return;
    WithRefreshStatus(console, [&] {
        UpdateViews(console, kClearRows);
        jobs_.clear();
        loaded_ = false;
        if (!EnsureLoaded(console)) return;
        if (GetMessageTitle().empty()) {
            UpdateViews(console, kInsertRows);
            return;
        }
        // Selecting the node again brings the list view back in place of the message.
        ClearMessage();
        if (console && GetScopeItemHandle() != 0) console->SelectScopeItem(GetScopeItemHandle());
    });
}

// The broadcast reaches every view, but only views whose shown node is this list act on it in
// OnViewChange.
void CJobsListNode::UpdateRow(IConsole2* console, CJobNode& row) {
    if (!console) return;
    platform::ComPtr<IDataObject> self;
    if (FAILED(GetDataObject(self.put(), CCT_SCOPE))) return;
    console->UpdateAllViews(self.get(), kUpdateRow, row.GetCookie());
}

HRESULT CJobsListNode::OnRefresh(const NodeContext& context) {
    Refresh(context.console);
    return S_OK;
}

// kUpdateRow finds the row by its cookie and has the console fetch its callbacks again; a row that
// is not in this view is skipped.
HRESULT CJobsListNode::OnViewChange(const NodeContext& context, LPARAM data, LPARAM hint) {
    if (!context.component || context.component->ShownNode() != this || !GetMessageTitle().empty()) return S_OK;
    const platform::ComPtr<IResultData> rows = ResultDataOf(context.console);
    if (!rows) return S_OK;
    switch (data) {
    case kClearRows: rows->DeleteAllRsltItems(); break;
    case kInsertRows: InsertRows(rows.get()); break;
    case kUpdateRow: {
        HRESULTITEM item = 0;
        if (SUCCEEDED(rows->FindItemByLParam(hint, &item))) rows->UpdateItem(item);
        break;
    }
    default: break;
    }
    return S_OK;
}

// Creating is refused with an error box on a server without background jobs; the list is read
// again only when a wizard reports a new job.
void CJobsListNode::RunCommand(std::int32_t commandId, IConsole2* console, QWidget* owner) {
    if (commandId != kCreateBackupJob && commandId != kCreateVerifyJob) {
        RunServerShellCommand(model_, commandId);
        return;
    }
    if (!model_.IsFeatureSupported(ServerFeature::BackgroundJobs)) {
        ::ShowMessage(platform::AsHandle(owner), platform::MB_OK | platform::MB_ICONERROR, kCreatingNotSupported);
        return;
    }
    const bool created =
        commandId == kCreateBackupJob ? RunBackupJobWizard(model_, owner) : RunVerifyJobWizard(model_, owner);
    if (created) Refresh(console);
}

HRESULT CJobsListNode::Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES) {
    return Guarded(context.console,
                   [&] { RunCommand(commandId, context.console, platform::AsWidget(MainWindow(context.console))); });
}

// Column 0 is compared by name alone. Other columns compare their text first: "Ready" against
// "Running" is decided by that text, and two "Ready" rows fall back to their names.
HRESULT CJobsListNode::CompareItems(int column, CBaseNodeItem* first, CBaseNodeItem* second, int* result) {
    auto* a = dynamic_cast<CJobNode*>(first);
    auto* b = dynamic_cast<CJobNode*>(second);
    if (!a || !b || !result) return E_INVALIDARG;
    const int order = column == 0 ? 0 : CompareLogical(a->GetResultPaneColumnText(column), b->GetResultPaneColumnText(column));
    *result = order != 0 ? order : CompareLogical(a->GetName(), b->GetName());
    return S_OK;
}
