#pragma once

// The window that shows a task dialog: icon, main instruction, content (with links when enabled),
// expandable information in the content area or the footer, a verification box, custom buttons
// with their ids and the common buttons. Ends with the id of the pressed button.

#include "platform/base/presenter.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace platform {

class TaskDialogWindow final : public QDialog {
public:
    /// Object names of the parts, for tests: the buttons carry their ids (control_id.h).
    static constexpr const char* kMainInstruction = "mainInstruction";
    static constexpr const char* kContent = "content";
    static constexpr const char* kExpandedInformation = "expandedInformation";
    static constexpr const char* kExpandButton = "expandButton";
    static constexpr const char* kFooter = "footer";
    static constexpr const char* kVerification = "verification";

    TaskDialogWindow(const TaskDialogSpec& taskDialog, HyperlinkHandler onHyperlink, QWidget* owner);

    /// True while the expandable information is shown.
    bool IsExpanded() const;
    bool IsVerificationChecked() const;
    /// Whether Esc and the close box end the dialog (with IDCANCEL).
    bool IsCancellable() const { return cancellable_; }

    void reject() override;

private:
    /// A label for `text`; with `links`, its links are live when enableHyperlinks is set.
    QLabel* MakeText(const std::string& text, const char* name, bool links = true);
    void AddButton(int id, const QString& text);
    void SetExpanded(bool expanded);

    TaskDialogSpec spec_;
    HyperlinkHandler onHyperlink_;
    bool cancellable_ = false;
    QLabel* expanded_ = nullptr;
    QPushButton* expandButton_ = nullptr;
    QCheckBox* verification_ = nullptr;
    QList<QPushButton*> buttons_;
};

} // namespace platform
