#include "manager/snapin/repositories_parts.h"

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
    if (dialog.Run(owner) != platform::IDOK) throw SimpleException("The HALYX service did not start.");
}

} // namespace

void InstallRepositoriesParts() {
    CRootItem::Children& children = CRootItem::TheChildren();
    children.repositories = [](CModel& model, CRootItem& root) {
        return std::make_unique<CRepositoriesListNode>(model, root);
    };
    CRootItem::Windows& windows = CRootItem::TheWindows();
    windows.createRepository = [](CModel& model, const RemoteServerSettings& settings, QWidget* owner) {
        CRepositoryWizard(model, settings, [&model](QWidget* over) { StartHalyxService(model, over); }).DoModal(owner);
    };
    windows.importRepository = [](CModel& model, QWidget* owner) { CRepositoryImportWizard(model).DoModal(owner); };
}
