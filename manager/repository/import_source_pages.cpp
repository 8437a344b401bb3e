/*
 * Implements the type page and the two source pages of the import wizard. The type page's radio
 * decides both the mode the wizard reports and which source page Next leads to. The two source
 * pages share the base's edit, browse button, Next enabling and routing, and differ only in
 * CheckSource and Browse. A repository folder is checked on the server and picked as a folder; a
 * dump file only needs an absolute path and is picked as a file. Both go Back to the type page and
 * on to the name page after a passed check.
 */
#include "manager/repository/import_source_pages.h"

#include "manager/client/exception.h"
#include "manager/client/validators.h"
#include "manager/repository/import_source_check.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/shell/known_folders.h"
#include "platform/ui/browse_file_dialog.h"
#include "platform/ui/qt_text.h"

using namespace import_wizard;
using namespace repository_wizard;

namespace {

constexpr std::uint32_t kDumpNotAnAbsolutePath = 191;
// Both source pages create their pickers with this same identifier.
constexpr GUID kImportPicker = platform::MakeGuid("{162EA621-CDDE-44E1-9160-14FE40F820F7}");
constexpr const char* kImportSourcesHelp = "https://help.tessaro-server.com/kb/import-repository";

} // namespace

// --- Type -----------------------------------------------------------------------------------

CRepositoryImportTypePage::CRepositoryImportTypePage(IcRepositoryImportWizard& wizard)
    : CBasePropertyPageImpl(kTypePage, QStringLiteral("Import Source"),
                            QStringLiteral("Choose the source to import repository from.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    AddText(layout, QStringLiteral("Select the possible import options."));
    copy_ = AddRadio(layout, kCopyRadio, QStringLiteral("&Copy repository from another location"),
                     QStringLiteral("Make a hot copy of a repository from another location."));
    dump_ = AddRadio(layout, kDumpRadio, QStringLiteral("Load repository from a &dump file"),
                     QStringLiteral("Create an empty repository and load the content from a dump file."));
    AddHelpLink(layout, "<a>Learn more on how to import repository from different sources</a>", kImportSourcesHelp);
}

// Copy is the mode checked when the page first opens.
void CRepositoryImportTypePage::OnInitDialog() { copy_->setChecked(true); }

// As the first page it offers only Next. Next is always enabled because one of the two radios is
// always checked.
void CRepositoryImportTypePage::UpdateButtonStatus() { SetWizardButtons(platform::PSWIZB_NEXT); }

// IsDumpMode reads the radio live, so changing it after visiting one source page sends Next to the
// other.
int CRepositoryImportTypePage::OnWizardNext() { return IsDumpMode() ? kDumpSourcePage : kSourcePage; }

// --- Source pages ---------------------------------------------------------------------------

CImportSourcePageBase::CImportSourcePageBase(int id, const QString& headerTitle, const QString& headerSubtitle,
                                             IcRepositoryImportWizard& wizard, const QString& label)
    : CBasePropertyPageImpl(id, headerTitle, headerSubtitle), wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    const LabelledEdit parts = AddLabelledEdit(layout, kPathEdit, label, true);
    path_ = parts.edit;
    browse_ = parts.browse;
    layout->addStretch(1);
    UpdateOnChange(path_);
    // The lambda calls Browse at click time, when the derived object is complete, so the pure
    // virtual call reaches the subclass's picker.
    connect(browse_, &QPushButton::clicked, this, [this] { Guard([this] { Browse(); }); });
}

std::string CImportSourcePageBase::GetPath() const { return platform::FromQString(path_->text().trimmed()); }

// Browsing shows this computer's file system, so it is enabled only when the wizard reports an
// empty machine name, that is, a model connected to this computer.
void CImportSourcePageBase::OnInitDialog() { browse_->setEnabled(wizard_.GetMachineName().empty()); }

void CImportSourcePageBase::OnSetActive() { FocusControl(path_); }

void CImportSourcePageBase::UpdateButtonStatus() {
    SetWizardButtons(platform::PSWIZB_BACK | (GetPath().empty() ? 0 : platform::PSWIZB_NEXT));
}

// CheckSource has already shown its message on a refusal, so staying on the page needs nothing
// more.
int CImportSourcePageBase::OnWizardNext() { return CheckSource() ? kNamePage : platform::kStayOnPage; }

int CImportSourcePageBase::OnWizardBack() { return kTypePage; }

CRepositoryImportSourcePage::CRepositoryImportSourcePage(IcRepositoryImportWizard& wizard)
    : CImportSourcePageBase(kSourcePage, QStringLiteral("Source Repository"),
                            QStringLiteral("Select the source repository to be imported."), wizard,
                            QStringLiteral("Source repository &location:")) {}

bool CRepositoryImportSourcePage::CheckSource() {
    const std::optional<std::uint32_t> type = CheckRepositorySource(*this, path_, wizard_.GetModel(), GetPath());
    // The refusal has already been shown over the page.
    if (!type) return false;
    // Types 0 to 2 pass; a larger one, such as 3, throws out of Next instead of giving a refusal
    // message.
    if (*type > 2) throw SimpleException::FromText("Unknown source repository type");
    return true;
}

void CRepositoryImportSourcePage::Browse() {
    platform::CBrowseDialogBase picker(kImportPicker);
    // The picker opens at the computer folder so any drive can be reached.
    picker.SetDefaultFolder(platform::FOLDERID_ComputerFolder);
    BrowseInto(this, picker, path_);
}

CRepositoryImportDumpSourcePage::CRepositoryImportDumpSourcePage(IcRepositoryImportWizard& wizard)
    : CImportSourcePageBase(kDumpSourcePage, QStringLiteral("Source Repository Dump"),
                            QStringLiteral("Choose the dump file to be imported."), wizard,
                            QStringLiteral("Repository dump &file name:")) {}

bool CRepositoryImportDumpSourcePage::CheckSource() {
    // Only the form of the path is tested; no server call is made for a dump file.
    if (IsAbsolutePath(GetPath())) return true;
    RefuseInput(*this, path_, kDumpNotAnAbsolutePath);
    return false;
}

void CRepositoryImportDumpSourcePage::Browse() {
    // A single filter that matches every file.
    static const platform::FileType kAllFiles[] = {{"All Files (*.*)", "*.*"}};
    platform::CBrowseFileOpenDialog picker(kImportPicker);
    picker.SetDefaultFolder(platform::FOLDERID_ComputerFolder);
    picker.SetFileTypes(kAllFiles);
    BrowseInto(this, picker, path_);
}
