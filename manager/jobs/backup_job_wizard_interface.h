#pragma once

// What the steps of the backup job wizard may ask of the wizard, and the ids of its steps.

#include "manager/jobs/job_wizard_interface.h"

#include <string>

class CModel;

namespace backup_job_wizard {

inline constexpr int kNameStep = 298;
inline constexpr int kRepositoryStep = 299;
inline constexpr int kDestinationStep = 300;
inline constexpr int kEncryptionStep = 341;
inline constexpr int kTypeStep = 309;
inline constexpr int kFullScheduleStep = 305;
inline constexpr int kIncrementalScheduleStep = 310;
inline constexpr int kRetentionStep = 304;
inline constexpr int kSummaryStep = 301;

} // namespace backup_job_wizard

class IcBackupJobWizard : public IcJobWizard {
public:
    virtual CModel& GetModel() = 0;
    /// The trimmed name of the name step.
    virtual std::string GetJobName() const = 0;
    /// The server's default backup folder as read when the wizard was made; empty when it has none.
    virtual const std::string& GetDefaultBackupDir() const = 0;
    /// The choice of the type step.
    virtual bool IsIncremental() const = 0;
};
