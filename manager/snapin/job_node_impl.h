#pragma once

// What a job row knows about its kind of job: it owns the job record as the server last returned
// it, describes the job for the row's columns and opens the job's property sheet. A row replaces
// its implementation by a fresh one after every command, so a record is never edited in place
// except for the name after a rename.

#include "manager/client/remote_jobs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CModel;
class QWidget;

class CJobNodeImpl {
public:
    /// The implementation for `record`: a backup or a verification job. Raises SimpleException
    /// "Unexpected background job type." for a record of another kind (or null).
    static std::unique_ptr<CJobNodeImpl> Create(std::unique_ptr<RemoteJobInfo> record);

    const std::string& GetName() const { return Record().name; }
    /// Stores the name the job has after a rename.
    void SetName(std::string name) { Record().name = std::move(name); }
    /// "Backup (incremental)", "Backup (full)" or "Verify".
    virtual std::string GetTypeText() const = 0;
    /// 0 idle, 1 running, 2 stopping.
    std::uint32_t GetState() const { return Record().state; }
    bool IsEnabled() const { return Record().enabled; }
    /// Absent when the job has not run.
    const std::optional<RemoteJobRunStatus>& GetLastRunStatus() const { return Record().lastRunStatus; }
    /// Runs the job's property sheet modally over `owner`. The sheet reads the job itself; a
    /// failure to read it is raised.
    virtual void OpenProperties(CModel& model, QWidget* owner) = 0;
    virtual ~CJobNodeImpl() = default;

protected:
    CJobNodeImpl() = default;
    virtual RemoteJobInfo& Record() = 0;
    virtual const RemoteJobInfo& Record() const = 0;
};

class CBackupJobNodeImpl final : public CJobNodeImpl {
public:
    explicit CBackupJobNodeImpl(RemoteBackupJobInfo record) : record_(std::move(record)) {}
    std::string GetTypeText() const override;
    void OpenProperties(CModel& model, QWidget* owner) override;

protected:
    RemoteJobInfo& Record() override { return record_; }
    const RemoteJobInfo& Record() const override { return record_; }

private:
    RemoteBackupJobInfo record_;
};

class CVerifyJobNodeImpl final : public CJobNodeImpl {
public:
    explicit CVerifyJobNodeImpl(RemoteVerifyJobInfo record) : record_(std::move(record)) {}
    std::string GetTypeText() const override;
    void OpenProperties(CModel& model, QWidget* owner) override;

protected:
    RemoteJobInfo& Record() override { return record_; }
    const RemoteJobInfo& Record() const override { return record_; }

private:
    RemoteVerifyJobInfo record_;
};

// How a job shows in its row.

/// "Ready" or "Disabled" for an idle job, "Running", "Stopping"; "" for another state.
std::string JobStateText(std::uint32_t state, bool enabled);
/// "" without a status or for codes 0 and 1; "Success", "Error", "Warning", "Interrupted".
std::string JobLastRunText(const std::optional<RemoteJobRunStatus>& status);
/// The row's picture in the node image list: 18 disabled; by the last run 15 success, 16 error,
/// 17 warning or interrupted; 14 otherwise.
int JobImageIndex(bool enabled, const std::optional<RemoteJobRunStatus>& status);
