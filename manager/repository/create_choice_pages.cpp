/*
 * Defines four create-repository wizard pages: type, role, name and structure. Each page checks
 * its default radio in OnInitDialog and sets Back and Next in UpdateButtonStatus. OnWizardNext and
 * OnWizardBack return page ids, and the other pages' choices are read through IcRepositoryWizard.
 * The route goes Type to Role for the distributed type or to Name for FSFS. Role goes to Name for
 * a master or to the slave settings page. Name goes to the master structure page or to this file's
 * structure page. Structure goes to the permissions page the wizard names. The role page may
 * enable and start a stopped, disabled service before moving on.
 */
#include "manager/repository/create_choice_pages.h"

#include "manager/client/error_presentation.h"
#include "manager/repository/repository_name_rules.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/base/string_table.h"
#include "platform/ui/qt_text.h"

using namespace create_wizard;
using namespace repository_wizard;

namespace {

constexpr std::uint32_t kHalyxServiceContent = 197;
constexpr std::uint32_t kHalyxServiceInstruction = 198;
constexpr const char* kRepositoryTypesHelp = "https://help.tessaro-server.com/kb/repository-types";
constexpr const char* kReplicationRolesHelp = "https://help.tessaro-server.com/kb/halyx-replication-roles";
constexpr const char* kRepositoryLayoutHelp = "https://help.tessaro-server.com/kb/repository-layout";

const QString kStructureTitle = QStringLiteral("Repository Structure");
const QString kStructureSubtitle = QStringLiteral("Choose the initial layout for the new repository.");

} // namespace

// --- Type -----------------------------------------------------------------------------------

CRepositoryTypePage::CRepositoryTypePage(IcRepositoryWizard& wizard)
    : CBasePropertyPageImpl(kTypePage, QStringLiteral("Repository Type"), QStringLiteral("Choose the new repository type.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    AddText(layout, QStringLiteral("Select the preferred repository type."));
    fsfs_ = AddRadio(layout, kFsfsRadio, QStringLiteral("&Regular FSFS repository"),
                     QStringLiteral("Create a regular Subversion repository based on the standard FSFS data store."));
    halyx_ = AddRadio(layout, kHalyxRadio, QStringLiteral("&Distributed HALYX repository"),
                      QStringLiteral("Create a distributed Subversion repository based on the Tessaro Distributed File "
                                     "System. The HALYX repositories act as standard Subversion repositories and allow "
                                     "data to be replicated between geographically distributed sites."));
    AddHelpLink(layout, "<a>Learn more about repository types</a>", kRepositoryTypesHelp);
}

// FSFS is checked on init, so GetRepositoryType reports FSFS unless the user picks the distributed
// radio.
void CRepositoryTypePage::OnInitDialog() { fsfs_->setChecked(true); }

// Only Next, because this is the wizard's first page.
void CRepositoryTypePage::UpdateButtonStatus() { SetWizardButtons(platform::PSWIZB_NEXT); }

std::uint32_t CRepositoryTypePage::GetRepositoryType() const {
    // Anything other than the distributed radio being checked reads as FSFS.
    return halyx_->isChecked() ? kHalyxRepository : kFsfsRepository;
}

// FSFS repositories skip the role page.
int CRepositoryTypePage::OnWizardNext() { return GetRepositoryType() == kHalyxRepository ? kRolePage : kNamePage; }

// --- Role -----------------------------------------------------------------------------------

CHalyxRolePage::CHalyxRolePage(IcRepositoryWizard& wizard)
    : CBasePropertyPageImpl(kRolePage, QStringLiteral("HALYX Replication Role"),
                            QStringLiteral("Choose a replication role for the new HALYX repository.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    AddText(layout, QStringLiteral("Select a replication role for the new HALYX repository."));
    master_ = AddRadio(layout, kMasterRadio, QStringLiteral("&Master repository"));
    slave_ = AddRadio(layout, kSlaveRadio, QStringLiteral("&Slave repository"));
    layout->addSpacing(8);
    AddText(layout, QStringLiteral("Each HALYX repository can be created as either a master or a slave, not both. "
                                   "Multiple slave repositories can replicate data from a single master repository."));
    AddText(layout, QStringLiteral("Regardless of the selected role, each HALYX repository looks and acts for "
                                   "Subversion clients just like a regular writeable repository."));
    AddHelpLink(layout, "<a>Learn more about HALYX replication roles</a>", kReplicationRolesHelp);
}

void CHalyxRolePage::OnInitDialog() { master_->setChecked(true); }

void CHalyxRolePage::UpdateButtonStatus() { SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT); }

// True unless the slave radio is checked, so having neither radio checked reads as master.
bool CHalyxRolePage::IsMaster() const { return !slave_->isChecked(); }

bool CHalyxRolePage::CheckHalyxService() {
    CModel& model = wizard_.GetModel();
    const RemoteServiceState state = model.GetHalyxServiceState();
    // The question is asked only when the service is both disabled and stopped. Any other pair,
    // for example disabled but running, passes without asking.
    if (state.startMode != kStartModeDisabled || state.serviceState != kServiceStopped) return true;
    platform::TaskDialogSpec question;
    question.windowTitle = ProductCaption();
    question.mainInstruction = platform::LoadString(kHalyxServiceInstruction);
    question.content = platform::LoadString(kHalyxServiceContent);
    question.mainIcon = platform::DialogIcon::Information;
    question.commonButtons = platform::TDCBF_YES_BUTTON | platform::TDCBF_NO_BUTTON | platform::TDCBF_CANCEL_BUTTON;
    // Closing the dialog gives a button other than Yes or No, so it falls into the default case.
    question.allowCancel = true;
    switch (platform::CurrentPresenter().TaskDialog(platform::AsHandle(this), question, {}).button) {
    case platform::IDYES:
        // Yes enables the service, then the wizard starts it. A failure in either call is not
        // caught here and propagates out of OnWizardNext.
        model.EnableHalyxService();
        wizard_.StartHalyxService(this);
        return true;
    // No goes on with the service still disabled and stopped.
    case platform::IDNO: return true;
    // Cancel or closing the dialog keeps the wizard on the role page.
    default: return false;
    }
}

int CHalyxRolePage::OnWizardNext() {
    // The service check runs before the role is read, for master and slave alike.
    if (!CheckHalyxService()) return platform::kStayOnPage;
    return IsMaster() ? kNamePage : kSlaveSettingsPage;
}

// Back always returns to the type page, because the role page follows only the distributed type.
int CHalyxRolePage::OnWizardBack() { return kTypePage; }

// --- Name -----------------------------------------------------------------------------------

CNamePage::CNamePage(IcRepositoryWizard& wizard)
    : CBasePropertyPageImpl(kNamePage, QStringLiteral("Repository Name"),
                            QStringLiteral("Specify the name for the new repository.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    name_ = AddLabelledEdit(layout, kNameEdit, QStringLiteral("&Repository Name:"), false).edit;
    layout->addStretch(1);
    // Registered with UpdateOnChange so that Next's state follows the text as it is typed.
    UpdateOnChange(name_);
}

std::string CNamePage::GetRepositoryName() const { return platform::FromQString(name_->text()); }

// Focus goes to the name on every activation, not only on the first one.
void CNamePage::OnSetActive() { FocusControl(name_); }

void CNamePage::UpdateButtonStatus() {
    // Next is enabled only for non-empty text; whether the name is acceptable is left to
    // CheckNewRepositoryName on Next.
    SetWizardButtons(platform::PSWIZB_BACK | (name_->text().isEmpty() ? 0 : platform::PSWIZB_NEXT));
}

int CNamePage::OnWizardNext() {
    // The existence test goes to the wizard. A false result keeps the user on this page to correct
    // the name.
    if (!CheckNewRepositoryName(*this, name_, GetRepositoryName(),
                                [this](const std::string& name) { return wizard_.RepositoryExists(name); })) {
        return platform::kStayOnPage;
    }
    // A master goes to its own structure page; any other case comes to this file's structure page.
    return wizard_.IsMaster() ? kMasterStructurePage : kStructurePage;
}

// Back mirrors the type page's forward choice.
int CNamePage::OnWizardBack() { return wizard_.GetRepositoryType() == kHalyxRepository ? kRolePage : kTypePage; }

// --- Structure ------------------------------------------------------------------------------

CStructurePage::CStructurePage(IcRepositoryWizard& wizard)
    : CBasePropertyPageImpl(kStructurePage, kStructureTitle, kStructureSubtitle), wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    AddText(layout, QStringLiteral("Select the preferred initial repository structure."));
    empty_ = AddRadio(layout, kEmptyRadio, QStringLiteral("&Empty repository (recommended option)"));
    singleProject_ = AddRadio(
        layout, kSingleProjectRadio,
        QStringLiteral("&Single-project repository (with the top-level 'trunk', 'branches' and 'tags' folders)"));
    layout->addSpacing(8);
    AddText(layout, QStringLiteral("You can create the 'trunk', 'branches' and 'tags' folders or any other structure "
                                   "later, with the Create Folder command of the new repository."));
    AddHelpLink(layout, "<a>Learn more about repository layouts</a>", kRepositoryLayoutHelp);
}

// The empty repository is the default, so WithStructure is false unless single-project is picked.
void CStructurePage::OnInitDialog() { empty_->setChecked(true); }

void CStructurePage::UpdateButtonStatus() { SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT); }

bool CStructurePage::WithStructure() const { return singleProject_->isChecked(); }

// The wizard decides which permissions page follows, not this page.
int CStructurePage::OnWizardNext() { return wizard_.GetPermissionsPageId(); }

// Back always goes to the name page.
int CStructurePage::OnWizardBack() { return kNamePage; }
