/*
 * Builds the summary-page texts of the one-off backup and restore wizards by plain concatenation.
 * Each short value follows its label on the same line, while each path starts on its own line
 * after its label. Only the extract text ends with a trailing CR LF.
 */
#include "manager/jobs/backup_summary_texts.h"

#include "manager/jobs/schedule_texts.h"

std::string BackupSummaryText(const std::string& repository, const std::string& backupPath,
                              std::uint32_t encryptionMethod) {
    // The method is named through EncryptionMethodName, so method 0 from an unchecked encryption
    // box shows whatever name that function gives 0.
    return "Repository name: " + repository + "\r\n\r\nBackup file name:\r\n" + backupPath +
           "\r\n\r\nEncryption: " + EncryptionMethodName(encryptionMethod);
}

std::string RestoreSummaryText(const std::string& typeText, const std::string& name, const std::string& url,
                               const std::string& backupPath) {
    return "Repository type: " + typeText + "\r\n\r\nRepository name: " + name + "\r\n\r\nRepository URL: " + url +
           "\r\n\r\nRepository restored from:\r\n" + backupPath;
}

std::string ExtractSummaryText(const std::string& typeText, const std::string& name, const std::string& destination,
                               const std::string& backupPath) {
    return "Repository type: " + typeText + "\r\n\r\nRepository name: " + name + "\r\n\r\nRepository restored to:\r\n" +
           destination + "\r\n\r\nRepository restored from:\r\n" + backupPath + "\r\n";
}
