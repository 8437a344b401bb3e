/*
 * Builds the Storage page: a label with the root edit and a Browse button on one row, the
 * permissions check box and a network-drive help link below. Load fills the edit and box from the
 * server settings and enables Browse only when the model's server is the local computer. Save
 * hands the edited path and the box's state to ChangeRepositoriesRoot, and only its Changed result
 * counts as a saved page. After a save, the web server and then the replication service are
 * restarted when they run.
 */
#include "manager/server/server_storage_page.h"

#include "manager/client/folder_change.h"
#include "manager/client/model.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/shell/known_folders.h"
#include "platform/ui/browse_dialog.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

constexpr GUID kRootFolderPicker = platform::MakeGuid("{84E40F06-D4C0-465A-A47C-200271AE6CBF}");
constexpr const char* kNetworkDriveHelp = "https://help.tessaro-server.com/kb/repositories-on-network-drive";

} // namespace

CServerStoragePage::CServerStoragePage(CModel& model, IcServerPropertySheet& sheet)
    : CServerSettingsPage(model, sheet, kResourceId) {}

void CServerStoragePage::BuildControls(CTreePageWindow& window, QVBoxLayout& layout) {
    auto* label = new QLabel(QStringLiteral("&Repositories Root:"), &window);
    root_ = platform::WithId(kRootEdit, new QLineEdit(&window));
    label->setBuddy(root_);
    browse_ = platform::WithId(kBrowseButton, new QPushButton(QStringLiteral("&Browse..."), &window));
    // With auto-default off, the button does not become the dialog's default when it takes the
    // focus, so Enter does not press it.
    browse_->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    // Stretch factor 1: the edit takes all the row's width the button does not need.
    row->addWidget(root_, 1);
    row->addWidget(browse_);
    layout.addWidget(label);
    layout.addLayout(row);
    adjust_ = platform::WithId(kAdjustPermissionsBox,
                               new QCheckBox(QStringLiteral("Automatically adjust permissions"), &window));
    layout.addSpacing(6);
    layout.addWidget(adjust_);
    auto* link = platform::WithId(
        kNetworkDriveLink,
        new platform::HelpLink("Automatic permissions adjustment is not available if repositories are stored on a "
                               "network drive. In this case you are requested to configure all required permissions "
                               "manually. <a>Learn more...</a>",
                               kNetworkDriveHelp, &window));
    link->setWordWrap(true);
    layout.addWidget(link);
    layout.addStretch(1);

    // Edits in either control mark the page modified; a path written into the edit by the picker
    // counts as an edit too.
    ModifyOnChange(root_);
    ModifyOnChange(adjust_);
    window.OnClicked(kBrowseButton, [this] {
        // The picker opens at the Computer folder; BrowseInto hands it the page window and the
        // root edit.
        platform::CBrowseDialogBase picker(kRootFolderPicker);
        picker.SetDefaultFolder(platform::FOLDERID_ComputerFolder);
        repository_wizard::BrowseInto(Window(), picker, root_);
    });
}

void CServerStoragePage::Load() {
    // Browse is enabled only when IsLocalComputer holds for the model; otherwise the path can only
    // be typed.
    browse_->setEnabled(repository_wizard::IsLocalComputer(model_));
    const RemoteServerSettings settings = model_.GetServerSettings();
    root_->setText(platform::ToQString(settings.repositoriesRoot));
    adjust_->setChecked(settings.adjustRepositoriesRootPermissions);
}

bool CServerStoragePage::Save() {
    const FolderChangeResult result = ChangeRepositoriesRoot(platform::AsHandle(Window()), model_,
                                                             platform::FromQString(root_->text()), adjust_->isChecked());
    // Only an Invalid result moves the focus back to the path with its text selected; any other
    // result that is not Changed returns false and leaves the focus where it is.
    if (result == FolderChangeResult::Invalid) {
        root_->setFocus();
        root_->selectAll();
    }
    // Every result but Changed keeps the page modified, because the base Apply stops on false.
    return result == FolderChangeResult::Changed;
}

std::vector<ServerService> CServerStoragePage::ServicesToRestart() const {
    // Restart order: Http first, then Halyx.
    return {ServerService::Http, ServerService::Halyx};
}
