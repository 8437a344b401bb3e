/*
 * Builds a task dialog from its spec in the constructor: an icon and a text column on top, then a
 * button row, then an optional footer below a separator line. Each button ends the dialog with its
 * id through done(). The expandable information is a single label that sits in the footer when
 * expandedInFooter is set, and the expand button shows or hides it. reject() ends the dialog only
 * when it is cancellable.
 */
#include "platform/ui/task_dialog_window.h"

#include "platform/ui/control_id.h"
#include "platform/ui/link_markup.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/system_icons.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

namespace {

constexpr int kIconSize = 32;

const QString kShowDetails = QStringLiteral("Show &details");
const QString kHideDetails = QStringLiteral("Hide &details");

} // namespace

TaskDialogWindow::TaskDialogWindow(const TaskDialogSpec& taskDialog, HyperlinkHandler onHyperlink, QWidget* owner)
    : QDialog(owner), spec_(taskDialog), onHyperlink_(std::move(onHyperlink)) {
    setWindowTitle(ToQString(taskDialog.windowTitle));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* top = new QHBoxLayout;
    const QIcon icon = LoadSystemIcon(SystemIconOf(taskDialog.mainIcon));
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(icon.pixmap(kIconSize, kIconSize));
        iconLabel->setAlignment(Qt::AlignTop);
        top->addWidget(iconLabel, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    if (!taskDialog.mainInstruction.empty()) {
        // The main instruction is always plain text, even when hyperlinks are enabled, and is
        // drawn bold at 1.25 times the font's point size.
        QLabel* instruction = MakeText(taskDialog.mainInstruction, kMainInstruction, false);
        QFont font = instruction->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.25);
        instruction->setFont(font);
        texts->addWidget(instruction);
    }
    if (!taskDialog.content.empty()) texts->addWidget(MakeText(taskDialog.content, kContent));
    if (!taskDialog.expandedInformation.empty()) {
        // Created whenever there is expanded information; it is added to the content column here
        // or to the footer further down, never both.
        expanded_ = MakeText(taskDialog.expandedInformation, kExpandedInformation);
        if (!taskDialog.expandedInFooter) texts->addWidget(expanded_);
    }
    if (!taskDialog.verificationText.empty()) {
        verification_ = new QCheckBox(ToQString(taskDialog.verificationText), this);
        verification_->setObjectName(kVerification);
        texts->addWidget(verification_);
    }
    top->addLayout(texts, 1);

    auto* buttonRow = new QHBoxLayout;
    if (expanded_) {
        expandButton_ = new QPushButton(this);
        expandButton_->setObjectName(kExpandButton);
        // Not auto-default, so Enter still presses the default button while the expand button has
        // focus.
        expandButton_->setAutoDefault(false);
        connect(expandButton_, &QPushButton::clicked, this, [this] { SetExpanded(!IsExpanded()); });
        buttonRow->addWidget(expandButton_);
    }
    buttonRow->addStretch(1);
    // Custom buttons come first, then the common buttons in the fixed order of the table below.
    for (const TaskDialogButton& button : taskDialog.buttons) AddButton(button.id, ToQString(button.text));
    const struct {
        std::uint32_t flag;
        int id;
        const char* text;
    } common[] = {
        {TDCBF_OK_BUTTON, IDOK, "OK"},          {TDCBF_YES_BUTTON, IDYES, "&Yes"},
        {TDCBF_NO_BUTTON, IDNO, "&No"},         {TDCBF_RETRY_BUTTON, IDRETRY, "&Retry"},
        {TDCBF_CANCEL_BUTTON, IDCANCEL, "Cancel"}, {TDCBF_CLOSE_BUTTON, IDCLOSE, "&Close"},
    };
    for (const auto& c : common) {
        if (taskDialog.commonButtons & c.flag) AddButton(c.id, QString::fromLatin1(c.text));
    }
    // Without any button the dialog gets an OK button, so buttons_ is never empty for the lines
    // below.
    if (buttons_.isEmpty()) AddButton(IDOK, QStringLiteral("OK"));
    for (QPushButton* button : buttons_) buttonRow->addWidget(button);

    // The first button is the default unless a button carries the spec's defaultButton id; with
    // duplicate ids the last match wins.
    QPushButton* defaultButton = buttons_.front();
    for (QPushButton* button : buttons_) {
        if (ControlId(button) == taskDialog.defaultButton) defaultButton = button;
    }
    defaultButton->setDefault(true);
    defaultButton->setFocus();

    // Example: only TDCBF_OK_BUTTON with allowCancel false gives a dialog without a close box, and
    // reject() ignores Esc.
    cancellable_ = taskDialog.allowCancel || (taskDialog.commonButtons & TDCBF_CANCEL_BUTTON) != 0;
    if (!cancellable_) setWindowFlag(Qt::WindowCloseButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttonRow);
    if (!taskDialog.footer.empty() || (expanded_ && taskDialog.expandedInFooter)) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
        if (!taskDialog.footer.empty()) layout->addWidget(MakeText(taskDialog.footer, kFooter));
        if (expanded_ && taskDialog.expandedInFooter) layout->addWidget(expanded_);
    }
    // Runs after the layout holds every part, so the expanded label starts hidden or shown and the
    // button gets its first caption.
    if (expanded_) SetExpanded(taskDialog.expandedByDefault);
    // Fixes the dialog at its layout's size, so it grows and shrinks as the details are shown or
    // hidden.
    if (taskDialog.sizeToContent) layout->setSizeConstraint(QLayout::SetFixedSize);
}

QLabel* TaskDialogWindow::MakeText(const std::string& text, const char* name, bool links) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // Live links need both the caller's links argument and spec_.enableHyperlinks; a clicked link
    // goes to onHyperlink_ instead of being opened.
    if (links && spec_.enableHyperlinks) {
        label->setTextFormat(Qt::RichText);
        label->setText(LinkTextToHtml(text));
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, this, [this](const QString& target) {
            if (onHyperlink_) onHyperlink_(FromQString(target));
        });
    } else {
        label->setTextFormat(Qt::PlainText);
        QString plain = ToQString(text);
        // Each CR LF pair counts as a single line break.
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        label->setText(plain);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    return label;
}

void TaskDialogWindow::AddButton(int id, const QString& text) {
    auto* button = WithId(id, new QPushButton(text, this));
    connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
    buttons_.push_back(button);
}

void TaskDialogWindow::SetExpanded(bool expanded) {
    if (!expanded_) return;
    expanded_->setVisible(expanded);
    expandButton_->setText(expanded ? kHideDetails : kShowDetails);
}

// Uses isHidden rather than isVisible, so the answer holds even while the dialog itself is not
// shown.
bool TaskDialogWindow::IsExpanded() const { return expanded_ && !expanded_->isHidden(); }

bool TaskDialogWindow::IsVerificationChecked() const { return verification_ && verification_->isChecked(); }

void TaskDialogWindow::reject() {
    if (cancellable_) done(IDCANCEL);
}

} // namespace platform
