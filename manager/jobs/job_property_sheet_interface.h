#pragma once

// What the pages of a job's property sheet ask of their sheet: the job record as last read from
// the server, and one update of the job per page apply.

#include "manager/client/remote_jobs.h"

#include <string>
#include <vector>

class CModel;

class IcJobPropertySheet {
public:
    virtual CModel& GetModel() = 0;
    /// The record as the server returned it last.
    virtual const RemoteJobInfo& GetJob() const = 0;
    /// "Backup (incremental)", "Backup (full)" or "Verify".
    virtual std::string GetTypeText() const = 0;
    /// The General page's help link: link markup and the address it opens.
    virtual std::string GetHelpLinkText() const = 0;
    virtual std::string GetHelpLinkAddress() const = 0;
    virtual bool GetAllRepositories() const = 0;
    virtual std::vector<std::string> GetRepositoryNames() const = 0;
    virtual RemoteJobSchedule GetSchedule() const = 0;

    /// Sends one update of the job with `changes`, replaces the record with the one the server
    /// returns, and reloads the pages that hold no unapplied changes. Raises the model's exception
    /// with the record unchanged.
    virtual void Update(const RemoteJobChanges& changes) = 0;

protected:
    ~IcJobPropertySheet() = default;
};

class IcBackupJobPropertySheet : public IcJobPropertySheet {
public:
    virtual const RemoteBackupJobInfo& GetBackupJob() const = 0;

protected:
    ~IcBackupJobPropertySheet() = default;
};

class IcVerifyJobPropertySheet : public IcJobPropertySheet {
public:
    virtual const RemoteVerifyJobInfo& GetVerifyJob() const = 0;

protected:
    ~IcVerifyJobPropertySheet() = default;
};
