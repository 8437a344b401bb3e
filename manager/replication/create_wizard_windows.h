#pragma once

// The replication windows of the create repository wizard, for whoever opens it: the slave's
// authentication method dialog, the explanation of a failed mutually authenticated connection
// to a master, and the certificate-based replicator of a new master.

#include "manager/repository/create_wizard_replication_windows.h"

CreateWizardReplicationWindows CreateWizardWindows();
