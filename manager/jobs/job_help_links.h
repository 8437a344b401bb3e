/*
 * Pairs each help topic's link text with its page address. Each constant ending in Text is the
 * anchor markup a link control shows, and the constant of the same name without Text is the page
 * it opens. The topics are backup and verification jobs, their schedules, retention policies,
 * repository selection, destinations and encryption.
 */
#pragma once

// Help pages the job windows link to, with the link texts that open them.

namespace job_help_links {

// The <a> element has no href, so the address must come from the paired constant below it.
inline constexpr const char* kBackupJobsText = "<a>Learn more about backup jobs</a>";
inline constexpr const char* kBackupJobs = "https://help.tessaro-server.com/kb/backup-jobs";
inline constexpr const char* kVerifyJobsText = "<a>Learn more about repository verification jobs</a>";
inline constexpr const char* kVerifyJobs = "https://help.tessaro-server.com/kb/repository-verification-jobs";
inline constexpr const char* kBackupSchedulesText = "<a>Learn more about backup schedules</a>";
inline constexpr const char* kBackupSchedules = "https://help.tessaro-server.com/kb/backup-schedules";
inline constexpr const char* kVerifySchedulesText = "<a>Learn more about verification schedules</a>";
inline constexpr const char* kVerifySchedules = "https://help.tessaro-server.com/kb/verification-schedules";
inline constexpr const char* kRetentionText = "<a>Learn more about backup retention policies</a>";
inline constexpr const char* kRetention = "https://help.tessaro-server.com/kb/backup-retention-policies";
inline constexpr const char* kBackupRepositoriesText = "<a>Learn more about selecting repositories for backup</a>";
inline constexpr const char* kBackupRepositories = "https://help.tessaro-server.com/kb/backup-job-repositories";
// Split over two lines only for length; the value is a single string literal.
inline constexpr const char* kVerifyRepositoriesText =
    "<a>Learn more about selecting repositories for verification</a>";
inline constexpr const char* kVerifyRepositories = "https://help.tessaro-server.com/kb/verification-job-repositories";
inline constexpr const char* kDestinationText = "<a>Learn how to backup to the cloud and other destinations</a>";
inline constexpr const char* kDestination = "https://help.tessaro-server.com/kb/backup-destinations";
// The last pair follows the same text-then-address pattern as the others.
inline constexpr const char* kEncryptionText = "<a>Learn more about backup encryption</a>";
inline constexpr const char* kEncryption = "https://help.tessaro-server.com/kb/backup-encryption";

} // namespace job_help_links
