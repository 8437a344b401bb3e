/*
 * CRootItem is the server root node: it keeps a RootState snapshot read through a replaceable
 * state source, by default ModelRootStateSource over CModel, builds the Repositories, Users,
 * Groups and Jobs children in the scope pane, and fills the start page shown as its result view.
 * Expand, show, refresh and model-change events call RefreshState with a mask of parts, and
 * FullRefresh then updates the name, views and children. Menu, toolbar and start-page commands
 * follow root_commands rules against the snapshot; service commands run through CServiceStateDlg
 * and then re-read services and settings. Windows and child factories live in process-wide static
 * tables, and an empty entry leads to a not-available message or a pending node.
 */
#include "manager/snapin/root_item.h"

#include "manager/client/error_presentation.h"
#include "manager/client/remote_server.h"
#include "manager/client/user_settings.h"
#include "manager/snapin/mmc_component.h"
#include "manager/snapin/mmc_component_data.h"
#include "manager/snapin/node_types.h"
#include "manager/snapin/server_shell.h"
#include "manager/snapin/server_about_dlg.h"
#include "manager/snapin/service_state_dlg.h"
#include "platform/base/string_table.h"
#include "platform/base/text_format.h"
#include "platform/base/win32_error.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/url_opener.h"

#include <dlfcn.h>

#include <filesystem>

namespace {

// String-table ids loaded with platform::LoadString for the description column and the task
// dialogs below.
constexpr std::uint32_t kDescriptionText = 104;
constexpr std::uint32_t kNoUserText = 138;
constexpr std::uint32_t kCreateUserText = 171;
constexpr std::uint32_t kContinueText = 172;
constexpr std::uint32_t kEnableHalyxQuestion = 173;
constexpr std::uint32_t kEnableHalyxContent = 174;
// Ids of the custom task-dialog buttons; the dialog's answer is compared against them.
constexpr int kCreateUserButton = 1014;
constexpr int kContinueButton = 1001;
constexpr int kStartPageResource = 209;

/// A node whose part of the console is not built yet: it shows a message instead of a list.
class CPendingNode final : public CBaseNodeItem {
public:
    // typeName_ is initialized from `name` before the body moves `name` into the display name,
    // because member initializers run before the constructor body.
    CPendingNode(const GUID& nodeType, std::string name, int image)
        : CBaseNodeItem(false), nodeType_(nodeType), typeName_(name) {
        SetDisplayName(std::move(name));
        SetImage(image, image);
    }
    GUID GetNodeType() const override { return nodeType_; }
    std::string GetNodeTypeName() const override { return typeName_; }
    // The message view type makes the console hand OnShow an IMessageView instead of a list.
    HRESULT GetResultViewType(std::string& viewType, long& viewOptions) override {
        viewType = kMessageViewType;
        viewOptions = 0;
        return S_OK;
    }
    HRESULT OnShow(const NodeContext& context, HSCOPEITEM, bool showing) override {
        // A hide, a missing console or a failed interface query all return S_OK, so selecting the
        // node never reports an error.
        if (!showing || !context.console) return S_OK;
        platform::ComPtr<IUnknown> view;
        if (FAILED(context.console->QueryResultView(view.put()))) return S_OK;
        platform::ComPtr<IMessageView> message;
        if (FAILED(view->QueryInterface(IMessageView::iid, reinterpret_cast<void**>(message.put())))) return S_OK;
        message->SetIcon(Icon_Information);
        message->SetTitleText(GetDisplayName().c_str());
        message->SetBodyText("This part of Tessaro Server Manager is not available yet.");
        return S_OK;
    }

private:
    GUID nodeType_;
    std::string typeName_;
};

// With no console the handle stays null, and that null handle is what gets converted to a widget.
QWidget* OwnerOf(IConsole2* console) {
    platform::WindowHandle window = nullptr;
    if (console) console->GetMainWindow(&window);
    return platform::AsWidget(window);
}

void FeatureNotAvailable(QWidget* owner) { ShowFeatureNotAvailable(platform::AsHandle(owner)); }

// Fills the inserts into `text`; when expansion yields nothing it raises E_OUTOFMEMORY instead of
// returning.
std::string Expand(const std::string& text, std::vector<platform::InsertArg> inserts) {
    if (std::optional<std::string> expanded = platform::ExpandInserts(text, inserts)) return *expanded;
    Raise(E_OUTOFMEMORY);
}

/// The path of the module this code lives in; empty when it cannot be read.
std::string ModulePath() {
    Dl_info info{};
    // dladdr on this function's own address finds the shared object containing it. A failure or a
    // missing file name gives the empty path that GetResultViewType turns into
    // ERROR_FILE_NOT_FOUND.
    if (dladdr(reinterpret_cast<const void*>(&ModulePath), &info) == 0 || !info.dli_fname) return {};
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
    // When canonicalization fails, the raw name reported by the loader is used.
    return error ? std::string(info.dli_fname) : path.string();
}

} // namespace

// ----- ModelRootStateSource

RemoteServerStatus ModelRootStateSource::GetServerStatus() { return model_.GetServerStatus(); }
RemoteServiceState ModelRootStateSource::GetHalyxServiceState() { return model_.GetHalyxServiceState(); }
bool ModelRootStateSource::HasBackgroundJobs() { return model_.IsFeatureSupported(ServerFeature::BackgroundJobs); }
RemoteServiceState ModelRootStateSource::GetJobServiceState() { return model_.GetJobServiceState(); }
std::uint32_t ModelRootStateSource::CountRepositories() {
    return static_cast<std::uint32_t>(model_.ListRepositoryNames().size());
}

// The order of the returned array (server, Subversion, Apache) is the order RefreshState reads as
// indices 0, 1 and 2. Missing version properties become empty strings.
std::array<std::string, 3> ModelRootStateSource::GetVersions() {
    RemoteServer& server = model_.GetServer();
    const WMIObject info = server.GetConnection().GetInstance("Tessaro_VersionInfo=@");
    return {server.GetVersionString(), info.GetOptionalString("SubversionVersion").value_or(""),
            info.GetOptionalString("ApacheVersion").value_or("")};
}

std::uint32_t ModelRootStateSource::CountUsers() { return static_cast<std::uint32_t>(model_.ListUsers().size()); }
std::uint32_t ModelRootStateSource::CountGroups() { return static_cast<std::uint32_t>(model_.ListGroups().size()); }

UpdateLine ModelRootStateSource::GetUpdateLine() {
    UpdateLine line;
    // A switch that cannot be read counts as on; the check itself reports the failure.
    try {
        line.checkDisabled = IsUpdateCheckDisabled();
    } catch (const Exception&) {
    }
    // The status, version and message come from the model's stored update result; this call does
    // not start a new check.
    const UpdateRequestResult& info = model_.GetUpdateInfo();
    line.status = info.status;
    line.newVersion = info.version;
    line.failureMessage = info.errorMessage;
    return line;
}

// ----- CRootItem

CRootItem::Windows& CRootItem::TheWindows() {
    // This is a function-local static, so one table is shared by every CRootItem in the process
    // and is created on first use.
    static Windows windows;
    return windows;
}

// The state source starts as the model-backed one; SetStateSource can replace it later.
CRootItem::CRootItem(CModel& model, bool extension)
    : CBaseNodeItem(true), model_(model), extension_(extension ? 1 : 0),
      source_(std::make_unique<ModelRootStateSource>(model)) {
    SetImage(kImageRoot, kImageRoot);
    SetDisplayName(ComputeDisplayName());
    description_ = platform::LoadString(kDescriptionText);
}

namespace {
// A null model throws E_POINTER before the delegated constructor runs.
CModel& Require(CModel* model) {
    if (!model) throw ComException(E_POINTER);
    return *model;
}
} // namespace

CRootItem::CRootItem(CModel* model, bool extension) : CRootItem(Require(model), extension) {}

// Children are released explicitly through the same method BuildChildren uses.
CRootItem::~CRootItem() { DeleteChildren(); }

void CRootItem::SetStateSource(std::unique_ptr<IcRootStateSource> source) {
    // Passing null restores the model-backed source, so source_ is never left null.
    source_ = source ? std::move(source) : std::make_unique<ModelRootStateSource>(model_);
}

// An extension shows only the product caption. A standalone root adds the computer name, or
// "Local" when the name is empty. Example: server "SRV" gives "<product> (SRV)".
std::string CRootItem::ComputeDisplayName() const {
    const std::string product = ProductCaption();
    if (IsExtension()) return product;
    const std::string& computer = model_.GetServerName();
    if (computer.empty()) return platform::Format("%s (Local)", product.c_str());
    return platform::Format("%s (%s)", product.c_str(), computer.c_str());
}

void CRootItem::RefreshState(std::uint32_t parts) {
    // Reads that only fill in the rest of a page need everything once.
    if (!fullyRead_) parts = kRefreshAll;
    // Work happens on a copy, and state_ is replaced once at the end. Parts not in the mask keep
    // their previous values.
    RootState next = state_;
    try {
        if (parts & kRefreshSettings) {
            const RemoteServerStatus status = source_->GetServerStatus();
            next.settings = status.settings;
            next.httpState = status.serviceState;
        }
        if (parts & kRefreshServices) {
            const RemoteServiceState halyx = source_->GetHalyxServiceState();
            next.halyxState = halyx.serviceState;
            next.halyxStartMode = halyx.startMode;
            next.jobServicePresent = source_->HasBackgroundJobs();
            // Without a job service its fields are zeroed, so no values from an earlier read
            // remain.
            if (next.jobServicePresent) {
                const RemoteServiceState jobs = source_->GetJobServiceState();
                next.jobState = jobs.serviceState;
                next.jobStartMode = jobs.startMode;
            } else {
                next.jobState = 0;
                next.jobStartMode = 0;
            }
        }
        if (parts & kRefreshRepositories) {
            // A failed repository count does not mark the server as disconnected. The count
            // becomes 0 and the error is kept for the page.
            try {
                next.repositoriesCount = source_->CountRepositories();
                next.repositoriesError.reset();
            } catch (const Exception& error) {
                next.repositoriesCount = 0;
                next.repositoriesError = error.Clone();
            }
        }
        if (parts & kRefreshVersions) {
            const std::array<std::string, 3> versions = source_->GetVersions();
            next.serverVersion = versions[0];
            next.subversionVersion = versions[1];
            next.apacheVersion = versions[2];
        }
        // Counts are reset first. They are read only without Windows authentication, using the
        // settings from this call or, when settings were not in the mask, from the previous
        // snapshot.
        if (parts & kRefreshAccounts) {
            next.usersCount = 0;
            next.groupsCount = 0;
            next.accountsError.reset();
            if (!next.settings.windowsAuthentication) {
                try {
                    next.usersCount = source_->CountUsers();
                    next.groupsCount = source_->CountGroups();
                } catch (const Exception& error) {
                    next.usersCount = 0;
                    next.groupsCount = 0;
                    next.accountsError = error.Clone();
                }
            }
        }
        // This is reached only when no read threw past the inner handlers, so connection and error
        // fields are cleared together.
        next.connected = true;
        next.errorKind = RootErrorKind::None;
        next.errorMessage.clear();
        // fullyRead_ is set only after a successful read of every part. While it is false, the
        // next call widens any mask to kRefreshAll.
        if (parts == kRefreshAll) fullyRead_ = true;
    } catch (const Exception& error) {
        // Values read before the failure stay in `next`, but the node counts as disconnected, and
        // the next refresh reads everything again.
        next.connected = false;
        next.errorKind = ClassifyRefreshError(error);
        next.errorMessage = error.GetMessage();
        fullyRead_ = false;
    } catch (const std::exception& error) {
        // Any other standard exception is classified as a broken provider, with its what() text as
        // the message.
        next.connected = false;
        next.errorKind = RootErrorKind::BrokenProvider;
        next.errorMessage = error.what();
        fullyRead_ = false;
    }
    // state_ is replaced on both success and failure, so a failed read always shows up as
    // disconnected.
    state_ = std::move(next);
}

// fullyRead_ is cleared first so every part is re-read. The scope name and children are touched
// only once the root has a scope item and a console.
void CRootItem::FullRefresh(const NodeContext& context) {
    if (context.data) data_ = context.data;
    fullyRead_ = false;
    RefreshState(kRefreshAll);
    SetDisplayName(ComputeDisplayName());
    UpdateViews();
    if (GetScopeItemHandle() != 0 && context.console) {
        UpdateScopeName(context.console);
        BuildChildren(context.console);
    }
}

void CRootItem::DeleteChildren() {
    // The jobs, groups, users and repositories children are released in this fixed order;
    // BuildChildren calls this before creating new ones.
    jobs_.reset();
    groups_.reset();
    users_.reset();
    repositories_.reset();
}

CRootItem::Children& CRootItem::TheChildren() {
    static Children children;
    return children;
}

void CRootItem::BuildChildren(IConsole2* console) {
    // A missing console throws E_POINTER before anything is deleted.
    if (!console) throw ComException(E_POINTER);
    platform::ComPtr<IConsoleNameSpace2> names;
    CheckHResult(console->QueryInterface(IConsoleNameSpace2::iid, reinterpret_cast<void**>(names.put())));
    // Removes the scope items below the root; false keeps the root's own item.
    if (GetScopeItemHandle() != 0) CheckHResult(names->DeleteItem(GetScopeItemHandle(), false));
    DeleteChildren();
    // When disconnected or not yet placed in the scope pane, the root is left with no children.
    if (!state_.connected || GetScopeItemHandle() == 0) return;

    const Children& factories = TheChildren();
    // Uses the installed factory when there is one; otherwise a CPendingNode with the given type,
    // name and image stands in the tree.
    auto make = [this](const std::function<std::unique_ptr<CBaseNodeItem>(CModel&)>& factory, const GUID& type,
                       const char* name, int image) -> std::unique_ptr<CBaseNodeItem> {
        if (factory) return factory(model_);
        return std::make_unique<CPendingNode>(type, name, image);
    };
    // The repositories factory also receives the root, so it is called directly. Without it,
    // `make` gets an empty factory and returns a pending node.
    if (factories.repositories) repositories_ = factories.repositories(model_, *this);
    else repositories_ = make({}, kRepositoriesNodeType, kRepositoriesTypeName, kImageRepositories);
    InsertScopeChild(console, *repositories_, GetScopeItemHandle());
    // Users and Groups exist only without Windows authentication. The insertion order is
    // repositories, users, groups, jobs.
    if (!state_.settings.windowsAuthentication) {
        users_ = make(factories.users, kUsersNodeType, kUsersTypeName, kImageAccountList);
        InsertScopeChild(console, *users_, GetScopeItemHandle());
        groups_ = make(factories.groups, kGroupsNodeType, kGroupsTypeName, kImageAccountList);
        InsertScopeChild(console, *groups_, GetScopeItemHandle());
    }
    jobs_ = make(factories.jobs, kJobsNodeType, kJobsTypeName, kImageAccountList);
    InsertScopeChild(console, *jobs_, GetScopeItemHandle());
}

HRESULT CRootItem::GetResultViewType(std::string& viewType, long& viewOptions) {
    const std::string module = ModulePath();
    if (module.empty()) return HResultFromWin32(ERROR_FILE_NOT_FOUND);
    viewType = platform::Format("res://%s/%0d", module.c_str(), kStartPageResource);
    viewOptions = 0;
    return S_OK;
}

std::string CRootItem::GetResultPaneColumnText(int column) {
    switch (column) {
    case 0: return GetDisplayName();
    // Column 1 is always this fixed text.
    case 1: return "Extension Snap-in";
    case 2: return description_;
    default: return {};
    }
}

// A collapse changes nothing. An expand records `parent` as the root's own scope item, then reads
// services and settings, which decide whether children are built.
HRESULT CRootItem::OnExpand(bool expanding, const NodeContext& context, HSCOPEITEM parent) {
    if (context.data) data_ = context.data;
    if (!expanding) return S_OK;
    SetScopeItemHandle(parent);
    RefreshState(kRefreshServicesAndSettings);
    BuildChildren(context.console);
    return S_OK;
}

HRESULT CRootItem::OnShow(const NodeContext& context, HSCOPEITEM, bool showing) {
    if (context.data) data_ = context.data;
    // Each show re-reads services and settings, so the page and commands follow the current
    // server.
    if (showing) RefreshState(kRefreshServicesAndSettings);
    return S_OK;
}

HRESULT CRootItem::OnRefresh(const NodeContext& context) {
    WithRefreshStatus(context.console, [&] {
        {
            // The model tells its listeners about the dropped connection; the refresh below
            // covers what they would do.
            suppressServerChange_ = true;
            // The guard clears the flag when the block is left, even if Connect throws, so later
            // ServerChanged events are handled again.
            struct Reset {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{suppressServerChange_};
            model_.Connect(model_.GetServerName(), true);
        }
        // Runs after the reconnect whether or not the server changed.
        FullRefresh(context);
    });
    return S_OK;
}

HRESULT CRootItem::OnViewChange(const NodeContext& context, LPARAM, LPARAM) {
    if (context.component) {
        // The page is rebuilt and the toolbar buttons are re-enabled from the snapshot.
        context.component->RefreshPage();
        RefreshToolbars(context.component);
    }
    return S_OK;
}

void CRootItem::RefreshToolbars(CMMCComponent* component) {
    static constexpr std::int32_t kButtons[] = {root_commands::kProperties,         root_commands::kStart,
                                                root_commands::kStop,               root_commands::kRestart,
                                                root_commands::kStartCommandPrompt, root_commands::kStartPowerShell};
    for (std::uint32_t id : GetToolbarIds()) {
        platform::ComPtr<IToolbar> toolbar;
        // A toolbar the component cannot supply is skipped.
        if (component->GetToolbar(id, toolbar.put()) != S_OK || !toolbar) continue;
        for (std::int32_t command : kButtons) {
            bool present = false;
            if (FAILED(toolbar->GetButtonState(command, ENABLED, &present))) continue; // not on this toolbar
            // Button enablement follows the same root_commands rules as the menu.
            toolbar->SetButtonState(command, ENABLED, UpdateToolbarButton(command, ENABLED));
        }
    }
}

// Preloading records the scope item and shows the server name before the node is ever expanded.
HRESULT CRootItem::OnPreload(const NodeContext& context, HSCOPEITEM item) {
    if (context.data) data_ = context.data;
    SetScopeItemHandle(item);
    SetDisplayName(ComputeDisplayName());
    UpdateScopeName(context.console);
    return S_OK;
}

GUID CRootItem::GetNodeType() const { return kRootNodeType; }
std::string CRootItem::GetNodeTypeName() const { return ProductCaption(); }

std::uint32_t CRootItem::GetMenuId() const {
    return IsExtension() ? root_commands::kExtensionMenu : root_commands::kStandaloneMenu;
}

std::vector<std::uint32_t> CRootItem::GetToolbarIds() const {
    return {root_commands::kPropertiesToolbar, root_commands::kServiceToolbar, root_commands::kShellToolbar};
}

void CRootItem::UpdateMenuState(std::int32_t commandId, std::string&, std::uint32_t& state) {
    // Only adds MF_GRAYED and never clears it; the text is left unchanged.
    if (!root_commands::IsEnabled(commandId, state_)) state |= MF_GRAYED;
}

bool CRootItem::UpdateToolbarButton(std::int32_t commandId, MMC_BUTTON_STATE state) {
    // Only the ENABLED state is answered; every other button state reports false.
    if (state == ENABLED) return root_commands::IsEnabled(commandId, state_);
    return false;
}

CBaseNodeItem* CRootItem::FindChildNode(const GUID& nodeType) {
    // Children that are null are skipped, and the first one with a matching node type is returned.
    for (CBaseNodeItem* child : {repositories_.get(), users_.get(), groups_.get(), jobs_.get()})
        if (child && child->GetNodeType() == nodeType) return child;
    return nullptr;
}

void CRootItem::OnModelChange(const NodeContext& context, const ModelChange& change) {
    switch (change.slot) {
    case ModelEventSlot::UserCreated:
    case ModelEventSlot::UserDeleted:
    case ModelEventSlot::GroupCreated:
    // Account changes ask only for account counts, but RefreshState still reads everything while
    // fullyRead_ is false.
    case ModelEventSlot::GroupDeleted: RefreshState(kRefreshAccounts); return;
    default: break;
    }
    if (change.slot != ModelEventSlot::ServerSettingsChanged && change.slot != ModelEventSlot::ServerChanged) return;
    // ServerChanged is ignored during OnRefresh's reconnect; settings changes always lead to a
    // full refresh.
    if (change.slot == ModelEventSlot::ServerChanged && suppressServerChange_) return;
    FullRefresh(context);
}

void CRootItem::UpdateViews() {
    // data_ holds the component data from the last event that carried one; before that, nothing is
    // updated.
    if (data_) data_->UpdateViews();
}

HRESULT CRootItem::Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES) {
    if (context.data) data_ = context.data;
    IConsole2* console = context.console;
    // Every known command runs its work inside Guarded; unknown ids return S_OK without doing
    // anything.
    switch (commandId) {
    case root_commands::kStart:
        return Guarded(console, [&] {
            // The queue comes from the current snapshot, not from a fresh read. The state is
            // re-read afterwards.
            RunServiceQueue(root_commands::StartQueue(state_), console);
            AfterServiceChange();
        });
    case root_commands::kStop:
        return Guarded(console, [&] {
            RunServiceQueue(root_commands::StopQueue(state_), console);
            AfterServiceChange();
        });
    case root_commands::kRestart:
        return Guarded(console, [&] {
            RunServiceQueue(root_commands::RestartQueue(state_), console);
            AfterServiceChange();
        });
    case root_commands::kStartCommandPrompt:
        // True is passed for the command prompt and false for PowerShell, both starting from the
        // repositories root.
        return Guarded(console, [&] { StartServerShell(model_, state_.settings.repositoriesRoot, true); });
    case root_commands::kProperties:
        // Opens the properties on page 0.
        return Guarded(console, [&] { OpenServerProperties(0, OwnerOf(console)); });
    case root_commands::kConnectToComputer:
        return Guarded(console, [&] {
            if (TheWindows().selectComputer) TheWindows().selectComputer(model_, OwnerOf(console));
            else FeatureNotAvailable(OwnerOf(console));
        });
    case root_commands::kStartPowerShell:
        return Guarded(console, [&] { StartServerShell(model_, state_.settings.repositoriesRoot, false); });
    default: return S_OK;
    }
}

void CRootItem::RunServiceQueue(const std::vector<ServiceOperation>& queue, IConsole2* console) {
    // One dialog carries out every operation, in queue order, for the connected server.
    CServiceStateDlg dialog(model_);
    dialog.SetServerName(model_.GetServerName());
    // The service pointers come from the root_commands queues or EnableHalyxService, which always
    // fill them in.
    for (const ServiceOperation& operation : queue) dialog.Add(operation.kind, *operation.service);
    dialog.Run(OwnerOf(console));
}

void CRootItem::AfterServiceChange() {
    RefreshState(kRefreshServicesAndSettings);
    UpdateViews();
}

void CRootItem::OpenServerProperties(int page, QWidget* owner) {
    if (TheWindows().serverProperties) TheWindows().serverProperties(model_, page, owner);
    else FeatureNotAvailable(owner);
}

bool CRootItem::OnBeforeNavigate(const std::string& url, IConsole2* console) {
    using root_commands::Link;
    QWidget* owner = OwnerOf(console);
    const Windows& windows = TheWindows();
    auto open = [&](const std::function<void(CModel&, QWidget*)>& window) {
        if (window) window(model_, owner);
        else FeatureNotAvailable(owner);
    };
    // Only Link::None returns false and lets the view navigate. Every other link is handled here,
    // and true is returned.
    switch (root_commands::ParseLink(url)) {
    case Link::None: return false;
    case Link::Browse: Browse(console); break;
    case Link::CreateUser: open(windows.createUser); break;
    case Link::CreateGroup: open(windows.createGroup); break;
    case Link::CreateRepository:
        // Repository creation also receives the server settings from the snapshot.
        if (windows.createRepository) windows.createRepository(model_, state_.settings, owner);
        else FeatureNotAvailable(owner);
        break;
    case Link::ImportRepository: open(windows.importRepository); break;
    case Link::ProvideFeedback:
        // The feedback address carries the manager version as a query parameter.
        OpenInBrowser(std::string(kFeedbackAddress) + "?tsro-server=" + kManagerVersion);
        break;
    case Link::SubscribeForUpdates: OpenInBrowser(kSubscribeAddress); break;
    case Link::VersionInfo:
        // The versions shown come from the snapshot's last versions read, not from a new query.
        CServerAboutDlg(state_.serverVersion, state_.subversionVersion, state_.apacheVersion).Run(owner);
        break;
    case Link::OpenEventViewer: OpenServerLog(model_.GetServerName(), TheHttpService().EventLogName()); break;
    case Link::ConfigureLogging: OpenServerProperties(kLoggingPage, owner); break;
    case Link::ConfigureAuth: OpenServerProperties(kAuthenticationPage, owner); break;
    case Link::ServerUpdate: open(windows.serverUpdate); break;
    case Link::ConnectToComputer: open(windows.selectComputer); break;
    case Link::EnableHalyxService: EnableHalyxService(console); break;
    case Link::External: OpenInBrowser(url); break;
    }
    return true;
}

void CRootItem::Browse(IConsole2* console) {
    // The server's own address opens only after the first-user check passes.
    if (PassFirstUserCheck(console)) OpenInBrowser(state_.settings.url);
}

bool CRootItem::PassFirstUserCheck(IConsole2* console) {
    // The check applies only without Windows authentication and with no users counted. Create user
    // opens that window and skips browsing. Continue browses. Cancel or any other answer does
    // nothing.
    if (!state_.settings.windowsAuthentication && state_.usersCount == 0) {
        platform::TaskDialogSpec taskDialog;
        taskDialog.windowTitle = ProductCaption();
        taskDialog.mainIcon = platform::DialogIcon::Warning;
        taskDialog.content = platform::LoadString(kNoUserText);
        taskDialog.buttons = {{kCreateUserButton, platform::LoadString(kCreateUserText)},
                              {kContinueButton, platform::LoadString(kContinueText)}};
        taskDialog.commonButtons = platform::TDCBF_CANCEL_BUTTON;
        taskDialog.allowCancel = true;
        taskDialog.positionRelativeToWindow = true;
        taskDialog.sizeToContent = true;
        taskDialog.defaultButton = kCreateUserButton;
        QWidget* owner = OwnerOf(console);
        const platform::TaskDialogResult answer =
            platform::CurrentPresenter().TaskDialog(platform::AsHandle(owner), taskDialog, {});
        if (answer.button == kCreateUserButton) {
            if (TheWindows().createUser) TheWindows().createUser(model_, owner);
            else FeatureNotAvailable(owner);
            return false;
        }
        if (answer.button != kContinueButton) return false;
    }
    return true;
}

void CRootItem::EnableHalyxService(IConsole2* console) {
    platform::TaskDialogSpec taskDialog;
    taskDialog.windowTitle = ProductCaption();
    taskDialog.mainIcon = platform::DialogIcon::Question;
    taskDialog.mainInstruction = platform::LoadString(kEnableHalyxQuestion);
    // The help address is filled into the content. Hyperlinks in the dialog open through the
    // callback.
    taskDialog.content = Expand(platform::LoadString(kEnableHalyxContent), {std::string(kHalyxHelpAddress)});
    taskDialog.commonButtons = platform::TDCBF_YES_BUTTON | platform::TDCBF_NO_BUTTON;
    taskDialog.enableHyperlinks = true;
    QWidget* owner = OwnerOf(console);
    const platform::TaskDialogResult answer = platform::CurrentPresenter().TaskDialog(
        platform::AsHandle(owner), taskDialog, [](const std::string& target) { platform::OpenUrl(target); });
    // Only Yes goes on: the model enables the service, HALYX alone is started, and the state is
    // re-read.
    if (answer.button != platform::IDYES) return;
    model_.EnableHalyxService();
    RunServiceQueue({{ServiceOperationKind::Start, &TheHalyxService()}}, console);
    AfterServiceChange();
}

void CRootItem::OpenInBrowser(const std::string& address) {
    // Both failures throw, so the caller's error handling reports them.
    if (address.empty()) throw SimpleException("The server has no address to open.");
    if (!platform::OpenUrl(address)) throw SimpleException("Cannot open %s in the web browser.", address.c_str());
}

void CRootItem::OnPageLoaded(IHtmlView* browser) {
    if (!browser) return;
    platform::ComPtr<IHtmlDocument> document;
    // A browser without a document interface throws instead of leaving the page unfilled.
    if (FAILED(browser->QueryInterface(IHtmlDocument::iid, reinterpret_cast<void**>(document.put()))) || !document)
        throw SimpleException("Cannot get script object");
    FillPage(*document);
}

void CRootItem::FillPage(IHtmlDocument& page) {
    UpdateLine update;
    // The update line is read only while connected; otherwise a default UpdateLine is passed. The
    // page is told whether the root is standalone.
    if (state_.connected) update = source_->GetUpdateLine();
    FillStartPage(page, state_, !IsExtension(), update);
}
