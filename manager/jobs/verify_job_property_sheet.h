#pragma once

// The property sheet of a verification job: General, Schedule and Repositories. The job is read
// when the sheet is made (the model's exception is raised when that fails); each page's apply
// sends its own update and the sheet keeps the record the server returns.
//
//   CVerifyJobPropertySheet(model, "weekly").DoModal(mainWindow);

#include "manager/jobs/job_property_sheet_interface.h"
#include "platform/ui/property_sheet.h"

#include <string>

class CVerifyJobPropertySheet final : public platform::PropertySheet, public IcVerifyJobPropertySheet {
public:
    /// `model` (not owned) outlives the sheet.
    CVerifyJobPropertySheet(CModel& model, const std::string& jobName);

    CModel& GetModel() override { return model_; }
    const RemoteJobInfo& GetJob() const override { return job_; }
    const RemoteVerifyJobInfo& GetVerifyJob() const override { return job_; }
    std::string GetTypeText() const override { return "Verify"; }
    std::string GetHelpLinkText() const override;
    std::string GetHelpLinkAddress() const override;
    bool GetAllRepositories() const override { return job_.verifyAllRepositories; }
    std::vector<std::string> GetRepositoryNames() const override { return job_.repositoryNames; }
    RemoteJobSchedule GetSchedule() const override { return job_.schedule; }
    void Update(const RemoteJobChanges& changes) override;

private:
    CModel& model_;
    RemoteVerifyJobInfo job_;
};
