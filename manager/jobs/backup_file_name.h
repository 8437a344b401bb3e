#pragma once

#include <ctime>
#include <string>

/// The file name the backup wizard proposes for a full backup of `repository` taken at the local
/// time `local`: "<repository>-YYYY-MM-DD-hhmmss-full.tsrobak".
std::string DefaultBackupFileName(const std::string& repository, const std::tm& local);

/// The same at the console computer's current local time.
std::string DefaultBackupFileNameNow(const std::string& repository);
