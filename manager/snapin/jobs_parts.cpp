#include "manager/snapin/jobs_parts.h"

void InstallJobsParts() {}
