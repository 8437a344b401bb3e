/*
 * Turns a server job record into the row implementation for its kind, and maps a record's state
 * and last-run status to the row's texts and picture. Create chooses the kind by the record's
 * dynamic type; the free functions are shared by the row's columns and its image callback.
 */
#include "manager/snapin/job_node_impl.h"

#include "manager/client/exception.h"
#include "manager/snapin/job_windows.h"

namespace {

constexpr int kImageJob = 14;
constexpr int kImageJobSucceeded = 15;
constexpr int kImageJobFailed = 16;
constexpr int kImageJobWarning = 17;
constexpr int kImageJobDisabled = 18;

constexpr std::uint32_t kRunSuccess = 2;
constexpr std::uint32_t kRunError = 3;
constexpr std::uint32_t kRunWarning = 4;
constexpr std::uint32_t kRunInterrupted = 5;

} // namespace

// The record's contents are moved into the new implementation, and the emptied record is freed on
// return. A null record fails both casts and reaches the throw.
std::unique_ptr<CJobNodeImpl> CJobNodeImpl::Create(std::unique_ptr<RemoteJobInfo> record) {
    if (auto* backup = dynamic_cast<RemoteBackupJobInfo*>(record.get()))
        return std::make_unique<CBackupJobNodeImpl>(std::move(*backup));
    if (auto* verify = dynamic_cast<RemoteVerifyJobInfo*>(record.get()))
        return std::make_unique<CVerifyJobNodeImpl>(std::move(*verify));
    throw SimpleException::FromText("Unexpected background job type.");
}

std::string CBackupJobNodeImpl::GetTypeText() const {
    return record_.incremental ? "Backup (incremental)" : "Backup (full)";
}

void CBackupJobNodeImpl::OpenProperties(CModel& model, QWidget* owner) {
    OpenBackupJobProperties(model, record_.name, owner);
}

std::string CVerifyJobNodeImpl::GetTypeText() const { return "Verify"; }

void CVerifyJobNodeImpl::OpenProperties(CModel& model, QWidget* owner) {
    OpenVerifyJobProperties(model, record_.name, owner);
}

// Only state 0 looks at the enabled flag; a running or stopping job shows its state even when it
// is disabled.
std::string JobStateText(std::uint32_t state, bool enabled) {
    switch (state) {
    case 0: return enabled ? "Ready" : "Disabled";
    case 1: return "Running";
    case 2: return "Stopping";
    default: return {};
    }
}

std::string JobLastRunText(const std::optional<RemoteJobRunStatus>& status) {
    if (!status) return {};
    switch (status->statusCode) {
    case kRunSuccess: return "Success";
    case kRunError: return "Error";
    case kRunWarning: return "Warning";
    case kRunInterrupted: return "Interrupted";
    default: return {};
    }
}

// Disabled takes precedence over any last run: a disabled job whose last run ended with code 3
// still gets 18. Codes other than 2 to 5 fall back to the plain job picture.
int JobImageIndex(bool enabled, const std::optional<RemoteJobRunStatus>& status) {
    if (!enabled) return kImageJobDisabled;
    if (!status) return kImageJob;
    switch (status->statusCode) {
    case kRunSuccess: return kImageJobSucceeded;
    case kRunError: return kImageJobFailed;
    case kRunWarning:
    case kRunInterrupted: return kImageJobWarning;
    default: return kImageJob;
    }
}
