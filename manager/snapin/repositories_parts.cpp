/*
 * Registers the repository pieces with the server root's shared tables, each as a lambda stored in
 * a CRootItem field: a maker for the Repositories list node and the windows for creating a
 * repository, exporting a replication seed and importing a repository. The create wizard receives
 * two things: a callback that starts the service through a service-state dialog, and the server's
 * replication settings, read once each time the wizard opens.
 */
#include "manager/snapin/repositories_parts.h"

#include "manager/replication/create_wizard_windows.h"
#include "manager/replication/replication_seed_export_wizard.h"
#include "manager/repository/import_wizard.h"
#include "manager/repository/repository_wizard.h"
#include "manager/snapin/repositories_list_node.h"
#include "manager/snapin/root_item.h"
#include "manager/snapin/service_control.h"
#include "manager/snapin/service_state_dlg.h"

namespace {

/// Starts the HALYX service under the service-state dialog; a start that did not complete
/// stops the caller (the dialog has shown why).
void StartHalyxService(CModel& model, QWidget* owner) {
    CServiceStateDlg dialog(model);
    dialog.SetServerName(model.GetServerName());
    dialog.Add(ServiceOperationKind::Start, TheHalyxService());
    // Any result other than OK throws, so whichever wizard step invoked the callback stops there.
    if (dialog.Run(owner) != platform::IDOK) throw SimpleException("The HALYX service did not start.");
}

/// The server-wide replication settings a new master starts from.
CreateWizardReplicationSettings ReadReplicationSettings(CModel& model) {
    const RemoteHalyxServiceSettings settings = model.GetHalyxServiceSettings();
    // A missing certificate id becomes an empty byte vector, so the wizard always gets a value.
    return {settings.certificateAuthentication, settings.certificateId.value_or(std::vector<std::uint8_t>{}),
            settings.certificateReplicators};
}

} // namespace

void InstallRepositoriesParts() {
    CRootItem::Children& children = CRootItem::TheChildren();
    // Each field is assigned rather than appended, so a second call leaves the same makers in
    // place.
    children.repositories = [](CModel& model, CRootItem& root) {
        return std::make_unique<CRepositoriesListNode>(model, root);
    };
    CRootItem::Windows& windows = CRootItem::TheWindows();
    windows.createRepository = [](CModel& model, const RemoteServerSettings& settings, QWidget* owner) {
        // The start callback captures the model by reference; that holds because DoModal returns
        // before this lambda's model reference ends.
        CRepositoryWizard(model, settings, [&model](QWidget* over) { StartHalyxService(model, over); },
                          ReadReplicationSettings(model), CreateWizardWindows())
            .DoModal(owner);
    };
    windows.exportReplicationSeed = [](CModel& model, const std::string& repository, QWidget* owner) {
        CReplicationSeedExportWizard(model, repository).DoModal(owner);
    };
    windows.importRepository = [](CModel& model, QWidget* owner) { CRepositoryImportWizard(model).DoModal(owner); };
}
