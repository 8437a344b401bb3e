#pragma once

// The optional capabilities of a server, each present from a given server version on. They
// decide whether the console offers a feature and whether it sends an optional provider
// parameter.

#include "manager/client/version.h"

#include <bitset>
#include <cstddef>

/// Feature flags by index. Values are stable: they index ServerFeatures.
enum class ServerFeature : int {
    RepositoryBackup = 0,
    HttpsRedirect = 1,
    ImportProgress = 2,
    ConsistencyCheckProgress = 3,
    SeedExportProgress = 4,
    BackgroundJobs = 5,
    PerformanceSettings = 6,
    SslCompatibilityLevel = 7,
    ConsistencyCheckCancel = 8,
    HttpCompression = 9,
    CertificateReplication = 10,
    CertificateAlternativeNames = 11,
    AuthorizationProfiles = 12,
    ServerComputerName = 13,
    BackupCredentials = 14,
    BackupEncryption = 15,
    JobBackupEncryption = 16,
    CertificateValidityDays = 17,
    JobBackupCredentials = 18,
    BackupFolderCheckSkip = 19,
    RepositoryCompression = 20,
};

inline constexpr std::size_t kServerFeatureCount = 21;

/// One bit per ServerFeature, by its index.
using ServerFeatures = std::bitset<kServerFeatureCount>;

/// Whether `feature` is one of the 21 flags (a value cast from an integer may not be).
constexpr bool IsServerFeature(ServerFeature feature) {
    return static_cast<int>(feature) >= 0 && static_cast<std::size_t>(feature) < kServerFeatureCount;
}

/// The flag's name as written in code ("RepositoryBackup"), or "" for a value that is not a flag.
const char* ServerFeatureName(ServerFeature feature);

/// The first server version that has the feature (3.6, 3.7, 3.8 or 3.9 with build and revision
/// 0), for messages that name it. Throws ComException(E_INVALIDARG) for a value that is not a flag.
Version ServerFeatureFirstVersion(ServerFeature feature);

/// The features of a server of `version`: every flag whose first version is not newer.
ServerFeatures FeaturesForVersion(const Version& version);
