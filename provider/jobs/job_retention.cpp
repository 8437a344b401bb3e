#include "provider/jobs/job_retention.h"

namespace provider::jobs {

std::vector<BackupRecord> ExpiredBackups(const std::vector<BackupRecord>& records, std::int64_t now,
                                         std::uint32_t retentionDays) {
    std::vector<std::vector<BackupRecord>> chains;
    for (const auto& record : records) {
        if (record.full || chains.empty()) chains.emplace_back();
        chains.back().push_back(record);
    }
    const std::int64_t cutoff = now - static_cast<std::int64_t>(retentionDays) * 24 * 60 * 60;
    std::vector<BackupRecord> expired;
    for (std::size_t i = 0; i + 1 < chains.size(); ++i) {
        // The chain after this one starts with a full backup that was recorded only once complete.
        if (chains[i].back().created >= cutoff) continue;
        expired.insert(expired.end(), chains[i].begin(), chains[i].end());
    }
    return expired;
}

} // namespace provider::jobs
