/*
 * Implements the two pages of the seed export wizard. The destination page prefills a folder (the
 * user's Documents folder as a drive path) and a name (the repository's), shows their joined path
 * as the user types, enables Next only when both are filled, and on Next checks that the folder is
 * absolute and has the wizard export the seed. The summary page only shows the text the wizard
 * prepared during that export.
 */
#include "manager/replication/replication_seed_export_pages.h"

#include "manager/client/text_lists.h"
#include "manager/client/validators.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/shell/known_folders.h"
#include "platform/ui/qt_text.h"

#include <QLabel>

using namespace repository_wizard;
using namespace seed_export_wizard;

namespace {

constexpr std::uint32_t kFolderNotAbsolute = 192;
constexpr GUID kSeedFolderPicker = platform::MakeGuid("{4C8E1A37-92B5-4F06-B7D3-E5A1C0962F48}");
constexpr const char* kSeedHelp = "https://help.tessaro-server.com/kb/replication-seeds";

/// The console user's Documents folder as a drive path; empty when no drive holds it.
std::string DocumentsFolder() {
    std::string local;
    // A nonzero result is a failure, which leaves the folder field empty for the user to fill.
    if (platform::KnownFolderPath(platform::FOLDERID_Documents, platform::KF_FLAG_DONT_VERIFY, local) != 0) return {};
    // The local path is translated through the current drive map; a path that no drive covers also
    // gives an empty string.
    return platform::ToDrivePath(platform::CurrentDriveMap(), local).value_or(std::string());
}

// Leading and trailing whitespace is dropped, so a field holding only spaces counts as empty.
std::string Trimmed(const QLineEdit* edit) { return platform::FromQString(edit->text().trimmed()); }

} // namespace

CReplicationSeedExportDestinationPage::CReplicationSeedExportDestinationPage(IcReplicationSeedExportWizard& wizard)
    : CBasePropertyPageImpl(kDestinationPage, QStringLiteral("Export Destination"),
                            QStringLiteral("Select the destination to export initial snapshot of the slave repository.")),
      wizard_(wizard) {
    QVBoxLayout* layout = PageLayout(this);
    const LabelledEdit folder =
        AddLabelledEdit(layout, kFolderEdit, QStringLiteral("Destination &folder for the exported repository:"), true);
    folder_ = folder.edit;
    browse_ = folder.browse;
    layout->addSpacing(4);
    name_ = AddLabelledEdit(layout, kNameEdit, QStringLiteral("&Name of the exported repository:"), false).edit;
    layout->addSpacing(4);
    layout->addWidget(new QLabel(QStringLiteral("Destination path for the exported repository:"), this));
    destination_ = platform::WithId(kDestinationLine, new QLineEdit(this));
    destination_->setReadOnly(true);
    layout->addWidget(destination_);
    layout->addSpacing(8);
    AddText(layout, QStringLiteral("Replication seeds are intended to speed up initial replication of very large "
                                   "repositories. A replication seed is an initial snapshot of the slave repository, "
                                   "which can be copied to a target site by using removable media or other means of "
                                   "data transfer."));
    AddHelpLink(layout, "<a>Learn how to speed up initial replication of very large repositories</a>", kSeedHelp);

    // Each edit of either field refreshes the shown path and the Next button.
    UpdateOnChange(folder_);
    UpdateOnChange(name_);
    connect(browse_, &QPushButton::clicked, this, [this] {
        Guard([this] {
            platform::CBrowseDialogBase picker(kSeedFolderPicker);
            // The picker opens on the Documents folder and writes the chosen folder into the
            // folder field.
            picker.SetDefaultFolder(platform::FOLDERID_Documents);
            BrowseInto(this, picker, folder_);
        });
    });
}

void CReplicationSeedExportDestinationPage::OnInitDialog() {
    folder_->setText(platform::ToQString(DocumentsFolder()));
    name_->setText(platform::ToQString(wizard_.GetRepositoryName()));
    // The picker browses this computer's folders, so it is offered only when the server is this
    // computer; otherwise the folder must be typed.
    browse_->setEnabled(wizard_.IsLocalComputer());
}

std::string CReplicationSeedExportDestinationPage::GetDestinationPath() const {
    // For example, a folder "D:\Seeds " and a name " Sales" give "D:\Seeds\Sales".
    return JoinPath(Trimmed(folder_), Trimmed(name_), '\\');
}

void CReplicationSeedExportDestinationPage::UpdateButtonStatus() {
    destination_->setText(platform::ToQString(GetDestinationPath()));
    const bool complete = !Trimmed(folder_).empty() && !Trimmed(name_).empty();
    // Next is the only wizard button set here; 0 leaves it disabled until both trimmed fields are
    // non-empty.
    SetWizardButtons(complete ? platform::PSWIZB_NEXT : 0);
}

int CReplicationSeedExportDestinationPage::OnWizardNext() {
    // Only the folder is checked for being absolute; the name is used as typed.
    if (!IsAbsolutePath(Trimmed(folder_))) {
        RefuseInput(*this, folder_, kFolderNotAbsolute);
        return platform::kStayOnPage;
    }
    // A failing or cancelled export propagates from here, so kSummaryPage is returned only after
    // the seed was written.
    wizard_.ExportSeed(GetDestinationPath(), this);
    return kSummaryPage;
}

CReplicationSeedExportSummaryPage::CReplicationSeedExportSummaryPage(IcReplicationSeedExportWizard& wizard)
    : SummaryPage(kSummaryPage, QStringLiteral("Replication Seed Exported Successfully"),
                  QStringLiteral("Please review the exported slave repository details.")),
      wizard_(wizard) {
    // Only the layout is set up; the text comes from the wizard whenever the page asks for
    // SummaryText.
    PageLayout(this);
}
