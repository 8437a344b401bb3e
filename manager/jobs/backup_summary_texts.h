#pragma once

// The texts the summary pages of the one-off backup and restore wizards show. Lines end with
// CR LF.

#include <cstdint>
#include <string>

/// What was backed up where; `encryptionMethod` is named as EncryptionMethodName names it.
std::string BackupSummaryText(const std::string& repository, const std::string& backupPath,
                              std::uint32_t encryptionMethod);
/// A backup restored as a served repository; `typeText` as RepositoryTypeText gives it.
std::string RestoreSummaryText(const std::string& typeText, const std::string& name, const std::string& url,
                               const std::string& backupPath);
/// A backup unpacked into `destination` outside the repositories root.
std::string ExtractSummaryText(const std::string& typeText, const std::string& name, const std::string& destination,
                               const std::string& backupPath);
