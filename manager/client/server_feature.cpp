/*
 * Maps each ServerFeature flag to its name and first server version through one table indexed by
 * the flag's integer value, and builds a version's feature set from that table. The table's order
 * must match the enum values, because the lookups and the bit positions set by FeaturesForVersion
 * both use that index directly.
 */
#include "manager/client/server_feature.h"

#include "manager/client/exception.h"

#include <array>

namespace {

struct FeatureInfo {
    const char* name;
    Version firstVersion;
};

constexpr Version V(std::int32_t major, std::int32_t minor) { return Version{major, minor, 0, 0}; }

// By index.
constexpr std::array<FeatureInfo, kServerFeatureCount> kFeatures = {{
    {"RepositoryBackup", V(3, 6)},
    {"HttpsRedirect", V(3, 6)},
    {"ImportProgress", V(3, 6)},
    {"ConsistencyCheckProgress", V(3, 6)},
    {"SeedExportProgress", V(3, 6)},
    {"BackgroundJobs", V(3, 6)},
    {"PerformanceSettings", V(3, 6)},
    {"SslCompatibilityLevel", V(3, 6)},
    {"ConsistencyCheckCancel", V(3, 6)},
    {"HttpCompression", V(3, 7)},
    {"CertificateReplication", V(3, 7)},
    {"CertificateAlternativeNames", V(3, 7)},
    {"AuthorizationProfiles", V(3, 7)},
    {"ServerComputerName", V(3, 7)},
    {"BackupCredentials", V(3, 8)},
    {"BackupEncryption", V(3, 8)},
    {"JobBackupEncryption", V(3, 8)},
    {"CertificateValidityDays", V(3, 8)},
    {"JobBackupCredentials", V(3, 8)},
    {"BackupFolderCheckSkip", V(3, 8)},
    {"RepositoryCompression", V(3, 9)},
}};

} // namespace

const char* ServerFeatureName(ServerFeature feature) {
    // A value outside the table gives an empty name rather than reading past the array.
    return IsServerFeature(feature) ? kFeatures[static_cast<std::size_t>(feature)].name : "";
}

Version ServerFeatureFirstVersion(ServerFeature feature) {
    // Checked before indexing, so an integer cast to a flag outside 0 to 20 never reads past the
    // table.
    if (!IsServerFeature(feature)) Raise(E_INVALIDARG);
    return kFeatures[static_cast<std::size_t>(feature)].firstVersion;
}

ServerFeatures FeaturesForVersion(const Version& version) {
    ServerFeatures features;
    for (std::size_t index = 0; index < kFeatures.size(); ++index) {
        if (kFeatures[index].firstVersion <= version) features.set(index);
    }
    return features;
}
