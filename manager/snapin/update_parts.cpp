/*
 * Puts into the root's shared window slot a handler that opens the update information window,
 * reading the model's update info and server version when the link is used.
 */
#include "manager/snapin/update_parts.h"

#include "manager/snapin/root_item.h"
#include "manager/update/update_info_dlg.h"

void InstallUpdateParts() {
    CRootItem::TheWindows().serverUpdate = [](CModel& model, QWidget* owner) {
        CUpdateInfoDlg(model.GetUpdateInfo(), model.GetServer().GetVersionString()).Run(owner);
    };
}
