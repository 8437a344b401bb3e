#pragma once

// The job windows the Jobs node and its rows open, each modal over `owner`.

#include <string>

class CModel;
class QWidget;

/// The backup job wizard; true when it created a job.
bool RunBackupJobWizard(CModel& model, QWidget* owner);
/// The verification job wizard; true when it created a job.
bool RunVerifyJobWizard(CModel& model, QWidget* owner);
/// The property sheet of the backup job `name`. A failure to read the job is raised.
void OpenBackupJobProperties(CModel& model, const std::string& name, QWidget* owner);
/// The property sheet of the verification job `name`. A failure to read the job is raised.
void OpenVerifyJobProperties(CModel& model, const std::string& name, QWidget* owner);
