#pragma once

// The step of the job wizards that chooses the repositories: all of them (also those created
// later), or the rows checked in a list of every repository of the server. Checking or
// unchecking a row chooses "These repositories"; Next is offered with "All repositories" or at
// least one checked row.

#include "platform/ui/base_property_page.h"

#include <QListWidget>
#include <QRadioButton>

#include <string>
#include <vector>

class CModel;

class CJobRepositoriesStep : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kAllRadio = 1238;
    static constexpr int kTheseRadio = 1239;
    static constexpr int kRepositoryList = 1005;

    bool IsAllRepositories() const;
    /// The checked repositories in list order; empty with "All repositories".
    std::vector<std::string> GetRepositoryNames() const;

protected:
    /// `model` (not owned) outlives the step. `allDescription` explains "All repositories";
    /// `helpLink` is link markup opening `helpAddress`.
    CJobRepositoriesStep(int id, const QString& headerTitle, const QString& headerSubtitle, CModel& model,
                         const QString& allDescription, const std::string& helpLink, const std::string& helpAddress);

    /// Lists the server's repositories, all unchecked, the first one current.
    void OnInitDialog() override;
    void UpdateButtonStatus() override;

private:
    bool HasCheckedRow() const;

    CModel& model_;
    QRadioButton* all_;
    QRadioButton* these_;
    QListWidget* list_;
};

class CBackupJobRepositoryStep final : public CJobRepositoriesStep {
public:
    static constexpr int kResourceId = 299;
    explicit CBackupJobRepositoryStep(CModel& model);
};

class CVerifyJobRepositoryStep final : public CJobRepositoriesStep {
public:
    static constexpr int kResourceId = 317;
    explicit CVerifyJobRepositoryStep(CModel& model);
};
