/*
 * Installs the backup and restore wizards into the root's window table; each call builds a fresh
 * wizard and runs it modally over `owner`.
 */
#include "manager/snapin/backup_parts.h"

#include "manager/jobs/backup_wizard.h"
#include "manager/jobs/restore_wizard.h"
#include "manager/snapin/root_item.h"

void InstallBackupParts() {
    CRootItem::Windows& windows = CRootItem::TheWindows();
    // The backup wizard gets the repository the command was given, and the restore wizard does
    // not.
    windows.backupRepository = [](CModel& model, const std::string& repository, QWidget* owner) {
        CBackupWizard(model, repository).DoModal(owner);
    };
    windows.restoreRepository = [](CModel& model, QWidget* owner) { CRestoreWizard(model).DoModal(owner); };
}
