#pragma once

// The frame of the dialogs that change a repository in one commit: the dialog's own rows on top,
// then an optional commit message ("Commit &message:" and a multi-line edit) that "&Details"
// shows and hides, the note that repository hooks do not run (with a link to its help page),
// and OK, Cancel and "&Details". The dialog is resizable: the message edit takes the extra
// height, the note and the buttons keep to the bottom. It opens collapsed.
//
// The message is either proposed by the dialog (SetProposedMessage) or typed by the user: the
// first change the user makes in the edit ends the proposals.

#include "platform/ui/dialog.h"
#include "platform/ui/expandable_dialog.h"
#include "platform/ui/frame_icon.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <string>

class CCommitMessageDlg : public platform::Dialog {
public:
    static constexpr int kHookNote = 1083;
    static constexpr int kMessageEdit = 1090;
    static constexpr int kDetails = 1093;
    static constexpr int kMessageLabel = 1094;

    /// The commit message as it stands (proposed or typed).
    std::string Message() const;
    /// Whether the user has changed the message edit.
    bool MessageTyped() const { return messageTyped_; }

protected:
    /// The dialog's own rows go into Rows(), in order, from the derived constructor.
    explicit CCommitMessageDlg(int resourceId);

    QVBoxLayout* Rows() const { return rows_; }
    /// Replaces the message unless the user has typed into it; answers whether it did.
    bool SetProposedMessage(const std::string& message);

    /// Sizes the dialog to its content and collapses the message part. Derived dialogs that
    /// override it call it first.
    void OnInitDialog() override;

private:
    QVBoxLayout* rows_;
    QPlainTextEdit* message_;
    platform::CExpandableDialog* expandable_;
    bool proposing_ = false;
    bool messageTyped_ = false;
};
