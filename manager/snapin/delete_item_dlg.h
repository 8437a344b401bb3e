#pragma once

// "Delete Folder" or "Delete File": asks about the entry by its display name and proposes a
// commit message naming its full path. OK deletes the entry in one commit with the message as it
// stands (the model's DeleteFolders, used for files too) and closes; a failure is shown and the
// dialog stays open.

#include "manager/client/model.h"
#include "manager/client/remote_records.h"
#include "manager/snapin/commit_message_dlg.h"

#include <string>

class CDeleteItemDlg final : public CCommitMessageDlg {
public:
    static constexpr int kResourceId = 230;
    static constexpr int kPrompt = 1219;

    /// `model` (not owned) outlives the dialog; `location` is the entry's repository and path;
    /// `directory` tells a folder from a file.
    CDeleteItemDlg(CModel& model, std::string displayName, RemotePermissionLocation location, bool directory);

protected:
    void OnOK() override;

private:
    CModel& model_;
    RemotePermissionLocation location_;
};
