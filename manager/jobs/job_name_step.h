#pragma once

// The first step of the job wizards: the job's name and description. Next is offered while the
// trimmed name is not empty; it refuses a name that breaks the job name rule (IsJobName) or that
// a job on the server already has, with the focus back on the name.

#include "platform/ui/base_property_page.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

class CModel;

class CJobNameStep : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kNameEdit = 1231;
    static constexpr int kDescriptionEdit = 1254;

    /// The name, trimmed.
    std::string GetJobName() const;
    /// The description as typed.
    std::string GetDescription() const;

protected:
    /// `model` (not owned) outlives the step; `helpLink` is link markup opening `helpAddress`.
    CJobNameStep(int id, const QString& headerSubtitle, CModel& model, const std::string& helpLink,
                 const std::string& helpAddress);

    void OnSetActive() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    CModel& model_;
    QLineEdit* name_;
    QPlainTextEdit* description_;
};

class CBackupJobNameStep final : public CJobNameStep {
public:
    static constexpr int kResourceId = 298;
    explicit CBackupJobNameStep(CModel& model);
};

class CVerifyJobNameStep final : public CJobNameStep {
public:
    static constexpr int kResourceId = 316;
    explicit CVerifyJobNameStep(CModel& model);
};
