/*
 * Implements the two folder-creation dialogs on top of the commit-message frame. The shared
 * constructor adds an optional explanation and a name edit to the rows. Each change of the name
 * asks the executor for a new proposed message. OK passes the trimmed name and the current message
 * to the executor and closes the dialog only when the executor succeeds. The two final classes
 * differ only in their resource id and texts.
 */
#include "manager/snapin/create_folder_dlg.h"

#include "manager/accounts/account_checks.h"
#include "platform/ui/extended_edit.h"
#include "platform/ui/window_helpers.h"

#include <QLabel>

CCreateFolderDlgImpl::CCreateFolderDlgImpl(IcCreateFolderExecutor& executor, int resourceId, const QString& caption,
                                           const QString& explanation, const QString& nameLabel)
    : CCommitMessageDlg(resourceId), executor_(executor) {
    setWindowTitle(caption);
    if (!explanation.isEmpty()) {
        auto* text = new QLabel(explanation, this);
        // Plain text format keeps any markup characters in the explanation from being rendered as
        // markup.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        Rows()->addWidget(text);
        Rows()->addSpacing(4);
    }
    auto* label = new QLabel(nameLabel, this);
    name_ = platform::WithId(kNameEdit, new platform::CExtendedEdit(this));
    label->setBuddy(name_);
    Rows()->addWidget(label);
    Rows()->addWidget(name_);
    UpdateOnChange(name_);
    connect(name_, &QLineEdit::textChanged, this, [this] { Guard([this] { ProposeMessage(); }); });
}

void CCreateFolderDlgImpl::ProposeMessage() {
    const std::string name = TrimmedText(name_);
    // An empty trimmed name proposes an empty message rather than calling DefaultMessage. Either
    // proposal is ignored once the user has typed a message.
    SetProposedMessage(name.empty() ? std::string() : executor_.DefaultMessage(name));
}

void CCreateFolderDlgImpl::UpdateOkButtonStatus() {
    // A name made only of spaces trims to empty, which keeps OK disabled.
    Control<QPushButton>(platform::IDOK)->setEnabled(!TrimmedText(name_).empty());
}

void CCreateFolderDlgImpl::OnOK() {
    // On failure the executor has already shown the error over this dialog. The dialog stays open
    // with its text kept, and the focus goes back to the name.
    if (executor_.Execute(TrimmedText(name_), Message(), this)) {
        EndDialog(platform::IDOK);
        return;
    }
    platform::FocusControl(this, name_);
}

CCreateFolderDlg::CCreateFolderDlg(IcCreateFolderExecutor& executor)
    : CCreateFolderDlgImpl(executor, kResourceId, QStringLiteral("Create Folder"), QString(),
                           QStringLiteral("Folder &name:")) {}

CCreateProjectDlg::CCreateProjectDlg(IcCreateFolderExecutor& executor)
    : CCreateFolderDlgImpl(executor, kResourceId, QStringLiteral("Create Project Structure"),
                           QStringLiteral("Creates a project folder with common 'trunk', 'branches' and 'tags' "
                                          "subfolders. Please specify the project name and provide an optional "
                                          "commit message."),
                           QStringLiteral("Project &name:")) {}
