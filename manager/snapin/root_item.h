#pragma once

// The server root node: the top of the snap-in's tree. Its result pane is the start page (the
// HTML resource 209 filled from a snapshot of the server's state); it owns the Repositories,
// Users, Groups and Jobs nodes and carries the server-wide commands (start, stop and restart
// the services, properties, connect to another computer, a shell for the server's tools).
//
// A failed state refresh never raises: the snapshot records the failure, the page shows the
// matching error panel and the root has no children.

#include "manager/client/model.h"
#include "manager/client/remote_settings.h"
#include "manager/snapin/base_node.h"
#include "manager/snapin/base_node_item.h"
#include "manager/snapin/root_commands.h"
#include "manager/snapin/start_page.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

/// The reads behind the root's state refresh. The default reads everything through the model;
/// tests replace single reads.
class IcRootStateSource {
public:
    virtual ~IcRootStateSource() = default;
    virtual RemoteServerStatus GetServerStatus() = 0;
    virtual RemoteServiceState GetHalyxServiceState() = 0;
    virtual bool HasBackgroundJobs() = 0;
    virtual RemoteServiceState GetJobServiceState() = 0;
    virtual std::uint32_t CountRepositories() = 0;
    /// Server, Subversion and Apache versions, in this order.
    virtual std::array<std::string, 3> GetVersions() = 0;
    virtual std::uint32_t CountUsers() = 0;
    virtual std::uint32_t CountGroups() = 0;
    /// The software-update line: whether checking is off here, and the model's last result.
    virtual UpdateLine GetUpdateLine() = 0;
};

class ModelRootStateSource : public IcRootStateSource {
public:
    explicit ModelRootStateSource(CModel& model) : model_(model) {}
    RemoteServerStatus GetServerStatus() override;
    RemoteServiceState GetHalyxServiceState() override;
    bool HasBackgroundJobs() override;
    RemoteServiceState GetJobServiceState() override;
    std::uint32_t CountRepositories() override;
    std::array<std::string, 3> GetVersions() override;
    std::uint32_t CountUsers() override;
    std::uint32_t CountGroups() override;
    UpdateLine GetUpdateLine() override;

protected:
    CModel& model_;
};

class CRootItem final : public CBaseNodeItem, public IBaseNode {
public:
    /// Parts of a state refresh.
    enum RefreshParts : std::uint32_t {
        kRefreshSettings = 0x1,     ///< settings and the HTTP service state
        kRefreshServices = 0x2,     ///< HALYX and job services
        kRefreshRepositories = 0x4,
        kRefreshVersions = 0x8,
        kRefreshAccounts = 0x10, ///< users and groups (Subversion authentication only)
        kRefreshServicesAndSettings = kRefreshSettings | kRefreshServices,
        kRefreshAll = 0x1F,
    };

    /// The windows that other parts of the console provide, opened modally over `owner`. Each
    /// one not installed tells the user that the feature is not available yet.
    struct Windows {
        std::function<void(CModel&, QWidget* owner)> createUser;
        std::function<void(CModel&, QWidget* owner)> createGroup;
        std::function<void(CModel&, const RemoteServerSettings&, QWidget* owner)> createRepository;
        std::function<void(CModel&, QWidget* owner)> importRepository;
        /// The backup wizard for the repository of that name, and the restore wizard.
        std::function<void(CModel&, const std::string& repository, QWidget* owner)> backupRepository;
        std::function<void(CModel&, QWidget* owner)> restoreRepository;
        /// The replication seed export wizard for the master repository of that name.
        std::function<void(CModel&, const std::string& repository, QWidget* owner)> exportReplicationSeed;
        /// The server property sheet at page `page` (0 the first).
        std::function<void(CModel&, int page, QWidget* owner)> serverProperties;
        std::function<void(CModel&, QWidget* owner)> serverUpdate;
        /// The select-computer dialog, which re-points the model.
        std::function<void(CModel&, QWidget* owner)> selectComputer;
    };
    /// The process's window table; set entries at start-up.
    static Windows& TheWindows();

    /// Makers of the child nodes that other parts of the console provide. A child without a
    /// maker is a node that says its part is not available yet.
    struct Children {
        std::function<std::unique_ptr<CBaseNodeItem>(CModel&, CRootItem&)> repositories;
        std::function<std::unique_ptr<CBaseNodeItem>(CModel&)> users;
        std::function<std::unique_ptr<CBaseNodeItem>(CModel&)> groups;
        std::function<std::unique_ptr<CBaseNodeItem>(CModel&)> jobs;
    };
    static Children& TheChildren();

    /// Page indices of the server property sheet.
    static constexpr int kAuthenticationPage = 3;
    static constexpr int kLoggingPage = 4;
    static constexpr const char* kFeedbackAddress = "https://www.tessaro-server.com/feedback.html";
    static constexpr const char* kSubscribeAddress = "https://www.tessaro-server.com/subscribe";
    static constexpr const char* kHalyxHelpAddress = "https://help.tessaro-server.com/kb/halyx-replication";

    /// `model` (not owned) outlives the root. `extension`: the root hangs under another
    /// console's node.
    CRootItem(CModel& model, bool extension);
    /// As above; throws ComException(E_POINTER) for a null model.
    CRootItem(CModel* model, bool extension);
    ~CRootItem() override;

    /// Replaces the reads of the state refresh (tests). Null restores the model's.
    void SetStateSource(std::unique_ptr<IcRootStateSource> source);

    /// Reads the selected parts into the snapshot; never raises (see the class comment).
    void RefreshState(std::uint32_t parts);
    const RootState& GetState() const { return state_; }
    bool IsExtension() const { return extension_ != 0; }
    /// The display name for the model's current computer.
    std::string ComputeDisplayName() const;
    const std::string& GetDescription() const { return description_; }
    CBaseNodeItem* GetRepositoriesNode() const { return repositories_.get(); }
    CBaseNodeItem* GetUsersNode() const { return users_.get(); }
    CBaseNodeItem* GetGroupsNode() const { return groups_.get(); }
    CBaseNodeItem* GetJobsNode() const { return jobs_.get(); }

    /// Refreshes everything, recomputes the display name, updates the views and, when inserted,
    /// has the console re-read the name and rebuilds the children.
    void FullRefresh(const NodeContext& context);
    /// Deletes the children (in the console and as objects) and, when connected, creates and
    /// inserts them again.
    void BuildChildren(IConsole2* console);

    // CBaseNodeItem
    HRESULT GetResultViewType(std::string& viewType, long& viewOptions) override;
    std::string GetResultPaneColumnText(int column) override;
    HRESULT OnExpand(bool expanding, const NodeContext& context, HSCOPEITEM parent) override;
    HRESULT OnShow(const NodeContext& context, HSCOPEITEM item, bool showing) override;
    HRESULT OnRefresh(const NodeContext& context) override;
    HRESULT OnViewChange(const NodeContext& context, LPARAM data, LPARAM hint) override;
    HRESULT OnPreload(const NodeContext& context, HSCOPEITEM item) override;
    std::optional<bool> GetPreloadFlag() override { return !IsExtension(); }
    HRESULT Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES type) override;
    GUID GetNodeType() const override;
    std::string GetNodeTypeName() const override;
    std::uint32_t GetMenuId() const override;
    std::vector<std::uint32_t> GetToolbarIds() const override;
    void UpdateMenuState(std::int32_t commandId, std::string& text, std::uint32_t& state) override;
    bool UpdateToolbarButton(std::int32_t commandId, MMC_BUTTON_STATE state) override;
    CBaseNodeItem* FindChildNode(const GUID& nodeType) override;
    void OnModelChange(const NodeContext& context, const ModelChange& change) override;

    // IBaseNode
    bool OnBeforeNavigate(const std::string& url, IConsole2* console) override;
    void OnPageLoaded(IHtmlView* browser) override;

    /// With Subversion authentication and no users yet, offers to create one first (Create User,
    /// Continue, Cancel). True when the caller should go on: there are users, Continue, or the
    /// server uses system accounts.
    bool PassFirstUserCheck(IConsole2* console);

    /// Fills a page document from the snapshot (OnPageLoaded does this for the view's page).
    void FillPage(IHtmlDocument& page);

private:
    void RunServiceQueue(const std::vector<ServiceOperation>& queue, IConsole2* console);
    /// Re-reads services and settings and updates the views.
    void AfterServiceChange();
    void OpenServerProperties(int page, QWidget* owner);
    void Browse(IConsole2* console);
    void EnableHalyxService(IConsole2* console);
    void OpenInBrowser(const std::string& address);
    void DeleteChildren();
    void UpdateViews();
    void RefreshToolbars(CMMCComponent* component);

    CModel& model_;
    std::uint32_t extension_;
    std::unique_ptr<CBaseNodeItem> repositories_;
    std::unique_ptr<CBaseNodeItem> users_;
    std::unique_ptr<CBaseNodeItem> groups_;
    std::unique_ptr<CBaseNodeItem> jobs_;
    std::string description_;
    std::unique_ptr<IcRootStateSource> source_;
    RootState state_;
    /// Every part was read by the last successful refresh since the last failure or full refresh.
    bool fullyRead_ = false;
    /// Set while the root itself drops the model's connection.
    bool suppressServerChange_ = false;
    /// The component data of the last call that named it (to update views after commands).
    CMMCComponentData* data_ = nullptr;
};
