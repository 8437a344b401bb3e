#pragma once

// "Create Folder" and "Create Project Structure": a name, an optional commit message that follows
// the name (the executor's DefaultMessage) until the user edits it, and OK, enabled while the
// trimmed name is not empty. OK hands the trimmed name and the message to the executor and closes
// only when it succeeded; otherwise the dialog stays open with everything typed and the focus in
// the name.

#include "manager/snapin/commit_message_dlg.h"
#include "manager/snapin/create_folder_executor.h"

#include <QLineEdit>
#include <QString>

class CCreateFolderDlgImpl : public CCommitMessageDlg {
public:
    static constexpr int kNameEdit = 1088;

protected:
    /// `executor` (not owned) outlives the dialog. `explanation` may be empty (no text shown).
    CCreateFolderDlgImpl(IcCreateFolderExecutor& executor, int resourceId, const QString& caption,
                         const QString& explanation, const QString& nameLabel);

    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    void ProposeMessage();

    IcCreateFolderExecutor& executor_;
    QLineEdit* name_;
};

class CCreateFolderDlg final : public CCreateFolderDlgImpl {
public:
    static constexpr int kResourceId = 229;
    explicit CCreateFolderDlg(IcCreateFolderExecutor& executor);
};

class CCreateProjectDlg final : public CCreateFolderDlgImpl {
public:
    static constexpr int kResourceId = 234;
    explicit CCreateProjectDlg(IcCreateFolderExecutor& executor);
};
