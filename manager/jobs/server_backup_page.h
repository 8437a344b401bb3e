#pragma once

// The "Backup" page of the server's properties: the server's default backup destination, the
// folder the backup wizard proposes and the backup jobs start from. Apply sets it on the server,
// offers to create a missing folder and, on servers that can skip it, to set a folder whose
// access the server could not verify. Servers before backups existed get a note instead.

#include "platform/ui/base_property_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

class CModel;
class WMIClientException;

class CServerBackupPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kResourceId = 323;
    static constexpr int kPathEdit = 1306;
    static constexpr int kBrowseButton = 1030;
    static constexpr int kNotSupportedNote = 1307;

    /// `model` (not owned) outlives the page. The settings are read when the page is first shown.
    explicit CServerBackupPage(CModel& model);

protected:
    void OnInitDialog() override;
    int OnApply() override;

private:
    /// Sets `path` on the server; false (after what the user was shown) when it was not set.
    bool SetDestination(const std::string& path);
    /// The warning that the server could not check its access to the folder; true for Yes.
    bool ConfirmUncheckedAccess(const WMIClientException& failure);

    CModel& model_;
    QLabel* label_;
    QLineEdit* path_;
    QPushButton* browse_;
    QLabel* note_;
    bool supported_ = false;
};
