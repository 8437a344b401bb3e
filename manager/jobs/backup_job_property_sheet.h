#pragma once

// The property sheet of a backup job: General, Schedule, Repositories, Destination, Retention and
// Encryption. The job is read when the sheet is made (the model's exception is raised when that
// fails); each page's apply sends its own update and the sheet keeps the record the server
// returns.
//
//   CBackupJobPropertySheet(model, "nightly").DoModal(mainWindow);

#include "manager/jobs/job_property_sheet_interface.h"
#include "platform/ui/property_sheet.h"

#include <string>

class CBackupJobPropertySheet final : public platform::PropertySheet, public IcBackupJobPropertySheet {
public:
    /// `model` (not owned) outlives the sheet.
    CBackupJobPropertySheet(CModel& model, const std::string& jobName);

    CModel& GetModel() override { return model_; }
    const RemoteJobInfo& GetJob() const override { return job_; }
    const RemoteBackupJobInfo& GetBackupJob() const override { return job_; }
    std::string GetTypeText() const override;
    std::string GetHelpLinkText() const override;
    std::string GetHelpLinkAddress() const override;
    bool GetAllRepositories() const override { return job_.backupAllRepositories; }
    std::vector<std::string> GetRepositoryNames() const override { return job_.repositoryNames; }
    RemoteJobSchedule GetSchedule() const override { return job_.schedule; }
    void Update(const RemoteJobChanges& changes) override;

private:
    CModel& model_;
    RemoteBackupJobInfo job_;
};
