#pragma once

// The provider's handlers, one Register function per domain. RegisterAllHandlers is the one
// place that calls them; a new domain adds its function here and a call there.

#include "provider/core/handler_table.h"

namespace provider {

void RegisterAllHandlers(Registrar& registrar);

/// Tessaro_VersionInfo=@.
void RegisterVersionInfo(Registrar& registrar);
/// Tessaro_Activity.GetStatus and Cancel.
void RegisterActivities(Registrar& registrar);
/// Win32_NetworkAdapterConfiguration in root\CIMV2.
void RegisterNetworkAdapters(Registrar& registrar);
/// Tessaro_Repository (repositories, their folders and hooks) and Tessaro_RepositoryEntry.
void RegisterRepositories(Registrar& registrar);
/// Tessaro_User and Tessaro_Group (the server's own accounts).
void RegisterAccounts(Registrar& registrar);
void RegisterSystemAccounts(Registrar& registrar);
/// The access-rule methods of Tessaro_Repository (GetSecurity, SetSecurity and the global pair).
void RegisterPermissions(Registrar& registrar);
/// Tessaro_Service (server settings and the web service), Tessaro_JobService and
/// Tessaro_HalyxService: their instances, settings methods and service control.
void RegisterServices(Registrar& registrar);
/// The server certificate methods of Tessaro_Service and the Tessaro_Certificate store.
void RegisterCertificates(Registrar& registrar);
/// Tessaro_AcmeDirectory: the ACME directories the server may obtain its certificate from.
void RegisterAcmeDirectories(Registrar& registrar);
/// Repository delegation, repository supervisors and server administrators.
void RegisterDelegation(Registrar& registrar);
/// The replication settings of repositories (replicators of HALYX masters).
void RegisterReplicationSettings(Registrar& registrar);
/// The slave side of replication: TestHalyxConnection, CreateHalyxSlave and ChangeMasterTo.
void RegisterReplicationSlaves(Registrar& registrar);
/// ExportReplicationSeed of HALYX masters.
void RegisterReplicationSeed(Registrar& registrar);
/// CheckReplicationConsistency of HALYX slaves.
void RegisterReplicationConsistency(Registrar& registrar);
/// Tessaro_Job, Tessaro_BackupJob and Tessaro_VerifyJob: the jobs the job service runs.
void RegisterJobs(Registrar& registrar);
/// One-off repository backups, backup files, restores and extractions.
void RegisterBackups(Registrar& registrar);
/// The test-only classes; registered only in test mode.
void RegisterDiagnostics(Registrar& registrar);

} // namespace provider
