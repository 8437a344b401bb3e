#include "manager/snapin/backup_parts.h"

void InstallBackupParts() {}
