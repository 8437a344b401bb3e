/*
 * Formats the name proposed for a full backup from a repository name and a local time.
 */
#include "manager/jobs/backup_file_name.h"

#include <cstdio>

std::string DefaultBackupFileName(const std::string& repository, const std::tm& local) {
    char stamp[64];
    // std::tm counts years from 1900 and months from 0, hence the two offsets; every field is
    // zero-padded.
    std::snprintf(stamp, sizeof stamp, "-%04d-%02d-%02d-%02d%02d%02d-full.tsrobak", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return repository + stamp;
}

std::string DefaultBackupFileNameNow(const std::string& repository) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DefaultBackupFileName(repository, local);
}
