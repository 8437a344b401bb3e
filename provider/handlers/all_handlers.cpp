/*
 * Calls each handler group's registration on the same registrar, one after another in the order
 * written, so later groups add to classes that earlier ones created (Tessaro_Repository, for one);
 * the diagnostics handlers are added only in test mode.
 */
#include "provider/handlers/handlers.h"

namespace provider {

void RegisterAllHandlers(Registrar& registrar) {
    RegisterVersionInfo(registrar);
    RegisterActivities(registrar);
    RegisterNetworkAdapters(registrar);
    RegisterRepositories(registrar);
    RegisterBackups(registrar);
    RegisterAccounts(registrar);
    RegisterSystemAccounts(registrar);
    RegisterPermissions(registrar);
    RegisterServices(registrar);
    RegisterCertificates(registrar);
    RegisterAcmeDirectories(registrar);
    RegisterDelegation(registrar);
    RegisterReplicationSettings(registrar);
    RegisterReplicationSlaves(registrar);
    RegisterReplicationSeed(registrar);
    RegisterReplicationConsistency(registrar);
    RegisterJobs(registrar);
    if (registrar.Context().TestMode()) RegisterDiagnostics(registrar);
}

} // namespace provider
