/*
 * Implements the wizard interface for the pages by owning all the pages and answering their
 * questions from one another's choices. All thirteen pages are created and added in the
 * constructor. CreateRepository chooses one of three creation paths by type and role. Each path
 * runs its creating step through `creation_`, so a retry after a later step failed skips that
 * step. It then writes the remaining settings and builds `summary_`. `created_` turns true only
 * when a whole path has finished without throwing.
 */
#include "manager/repository/repository_wizard.h"

#include "manager/client/ui/async_call_monitor_dlg.h"
#include "manager/repository/initial_permissions.h"
#include "manager/repository/repository_wizard_parts.h"
#include "manager/repository/repository_wizard_picture.h"
#include "manager/repository/summary_texts.h"
#include "platform/ui/dialog_units.h"

using namespace create_wizard;

namespace {
// The wizard's size in dialog units.
constexpr int kWidth = 330;
constexpr int kHeight = 230;
} // namespace

CRepositoryWizard::CRepositoryWizard(CModel& model, const RemoteServerSettings& settings,
                                     StartServiceAction startHalyxService, CreateWizardReplicationSettings replication,
                                     CreateWizardReplicationWindows windows)
    : model_(model), settings_(settings), startHalyxService_(std::move(startHalyxService)),
      replication_(std::move(replication)), windows_(std::move(windows)) {
    SetTitle(QStringLiteral("Create New Repository"));
    SetHeaderBitmap(RepositoryWizardPicture(false));
    type_ = std::make_unique<CRepositoryTypePage>(*this);
    role_ = std::make_unique<CHalyxRolePage>(*this);
    slaveSettings_ = std::make_unique<CSlaveSettingsPage>(*this);
    slaveName_ = std::make_unique<CSlaveNamePage>(*this);
    name_ = std::make_unique<CNamePage>(*this);
    structure_ = std::make_unique<CStructurePage>(*this);
    masterStructure_ = std::make_unique<CMasterStructurePage>(*this);
    importOptions_ = std::make_unique<CMasterImportOptionsPage>(*this);
    svnPermissions_ = std::make_unique<CAdjustSvnPermissionsPage>(*this);
    winPermissions_ = std::make_unique<CAdjustWinPermissionsPage>(*this);
    replicationPage_ = std::make_unique<CAdjustReplicationSettings>(*this);
    summaryPage_ = std::make_unique<CSummaryPage>(*this);
    slaveSummaryPage_ = std::make_unique<CSlaveSummaryPage>(*this);
    // Every page is added here, in this order.
    for (platform::PropertyPage* page : std::initializer_list<platform::PropertyPage*>{
             type_.get(), role_.get(), slaveSettings_.get(), slaveName_.get(), name_.get(), structure_.get(),
             masterStructure_.get(), importOptions_.get(), svnPermissions_.get(), winPermissions_.get(),
             replicationPage_.get(), summaryPage_.get(), slaveSummaryPage_.get()}) {
        AddPage(*page);
    }
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
}

CRepositoryWizard::~CRepositoryWizard() = default;

std::uint32_t CRepositoryWizard::GetRepositoryType() { return type_->GetRepositoryType(); }

std::uint32_t CRepositoryWizard::GetMasterLayout() {
    // A master's layout may be an import; an FSFS repository comes from the structure page, which
    // allows only empty or single-project.
    if (GetRepositoryType() == kHalyxRepository) return masterStructure_->GetLayout();
    return structure_->WithStructure() ? kSingleProjectLayout : kEmptyLayout;
}

// The role page is consulted only for the HALYX type; an FSFS repository is neither master nor
// slave.
bool CRepositoryWizard::IsMaster() { return GetRepositoryType() == kHalyxRepository && role_->IsMaster(); }

bool CRepositoryWizard::IsSlave() { return GetRepositoryType() == kHalyxRepository && !role_->IsMaster(); }

std::string CRepositoryWizard::GetRepositoryName() {
    return IsSlave() ? slaveName_->GetRepositoryName() : name_->GetRepositoryName();
}

std::string CRepositoryWizard::GetRepositoryUrl(const std::string& name) { return model_.ComposeRepositoryUrl(name); }

std::vector<RemoteAccessRule> CRepositoryWizard::GetInitialPermissions() {
    return IsWindowsAuthentication() ? winPermissions_->GetInitialPermissions()
                                     : svnPermissions_->GetInitialPermissions();
}

int CRepositoryWizard::GetPermissionsPageId() {
    return IsWindowsAuthentication() ? kWinPermissionsPage : kSvnPermissionsPage;
}

bool CRepositoryWizard::RepositoryExists(const std::string& name) { return model_.RepositoryExists(name); }

bool CRepositoryWizard::IsLocalComputer() { return repository_wizard::IsLocalComputer(model_); }

void CRepositoryWizard::StartHalyxService(QWidget* owner) {
    // With no action given, the model starts the service and no dialog is shown.
    if (startHalyxService_) startHalyxService_(owner);
    else model_.StartService(ServerService::Halyx);
}

std::string CRepositoryWizard::AuthorizeReplicators(const std::string& name) {
    const std::vector<ReplicationPartner>& partners = replicationPage_->GetPartners();
    std::vector<std::string> windowsReplicators;
    std::vector<std::string> certificateReplicators;
    for (const ReplicationPartner& partner : partners) {
        (partner.certificate ? certificateReplicators : windowsReplicators).push_back(partner.Value());
    }
    model_.SetReplicationSettings(name, true, windowsReplicators, certificateReplicators);
    return ReplicatorSummaryLines(partners);
}

void CRepositoryWizard::CreateSlave(const std::string& name) {
    const std::string server = GetMasterServerName();
    const std::string repository = GetMasterRepositoryName();
    const RemoteHalyxAuthOptions& options = slaveSettings_->GetAuthOptions();
    // The lambda runs inside Run before it returns, so capturing the locals by reference is sound.
    creation_.Run(model_, name, [&] { model_.CreateHalyxSlave(name, server, repository, options); });
    // If building the summary throws, the repository already exists; a retry then skips creation
    // through `creation_` and tries only the summary again.
    summary_ = SlaveSummaryText(name, GetRepositoryUrl(name), SlaveConnectionLines(server, repository, options));
}

void CRepositoryWizard::CreateMasterByImport(const std::string& name, QWidget* owner) {
    const std::string source = masterStructure_->GetImportPath();
    creation_.Run(model_, name, [&] {
        // The progress dialog exists only while the import runs and is passed to the model to
        // report progress in.
        CAsyncCallMonitorDlg progress(owner, "Tessaro Server Manager", "Importing data into the new repository...",
                                      "This might take several minutes if you are importing a large repository.",
                                      true, "Cancelling repository creation...", "");
        model_.ImportHalyxMaster(name, source, importOptions_->ImportPermissions(), importOptions_->ImportDelegation(),
                                 importOptions_->ImportHooks(), progress);
    });
    // Outside the guard, so a retry authorises the replicators again after a skipped import.
    const std::string replicators = AuthorizeReplicators(name);
    summary_ = ImportedMasterSummaryText(name, GetRepositoryUrl(name), source, replicators);
}

void CRepositoryWizard::CreateWithPermissions(const std::string& name) {
    // Every choice is read before anything is written, so a failure while reading leaves the
    // server untouched.
    const bool master = IsMaster();
    const bool withStructure = GetMasterLayout() == kSingleProjectLayout;
    const std::vector<RemoteAccessRule> rules = GetInitialPermissions();
    creation_.Run(model_, name, [&] {
        if (master) model_.CreateHalyxMaster(name, withStructure);
        else model_.CreateRepository(name, withStructure);
    });
    // The rules go on the repository root after creation; if this throws, `creation_` remembers
    // the name and a retry goes straight to the permissions.
    model_.SetPermissions({name, "/"}, 0, rules);
    const std::string url = GetRepositoryUrl(name);
    const std::string permissions = PermissionSummaryLines(model_, rules);
    // Only a master also gets its replication partners set, which adds their lines to its summary.
    summary_ = master ? MasterSummaryText(name, url, permissions, AuthorizeReplicators(name))
                      : FsfsSummaryText(name, url, permissions);
}

void CRepositoryWizard::CreateRepository(QWidget* owner) {
    const std::string name = GetRepositoryName();
    // A slave, a master with the import layout, or else an FSFS repository or a master that is
    // empty or has the single-project layout.
    if (IsSlave()) CreateSlave(name);
    else if (IsMaster() && GetMasterLayout() == kImportLayout) CreateMasterByImport(name, owner);
    else CreateWithPermissions(name);
    // Reached only when the chosen path did not throw.
    created_ = true;
}
