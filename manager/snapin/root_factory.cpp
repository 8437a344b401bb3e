/*
 * Registers the console failure reporter and each group of console parts, then returns a new
 * CRootItem for the model; the root is built only after every Install call has run.
 */
#include "manager/snapin/root_factory.h"

#include "manager/client/ui/console_failure_reporter.h"
#include "manager/snapin/accounts_parts.h"
#include "manager/snapin/backup_parts.h"
#include "manager/snapin/jobs_parts.h"
#include "manager/snapin/repositories_parts.h"
#include "manager/snapin/root_item.h"
#include "manager/snapin/server_parts.h"
#include "manager/snapin/update_parts.h"

std::unique_ptr<CBaseNodeItem> CreateRootItem(CModel& model, bool extension) {
    InstallConsoleFailureReporter();
    InstallAccountsParts();
    InstallRepositoriesParts();
    InstallBackupParts();
    InstallJobsParts();
    InstallServerParts();
    InstallUpdateParts();
    // Passing the model's address selects the pointer constructor, which checks for null before
    // delegating.
    return std::make_unique<CRootItem>(&model, extension);
}
