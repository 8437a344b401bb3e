/*
 * Builds the frame shared by the one-commit dialogs. A vertical layout holds the derived dialog's
 * rows, the message label and edit, the hook note, a stretch and the button row, and a
 * CExpandableDialog ties the Details button to the label and the edit. The textChanged handler and
 * SetProposedMessage share the proposing_ flag, so only the user's edits set messageTyped_; after
 * that, proposals are refused. OnInitDialog sizes the dialog from dialog units and then collapses
 * the message part.
 */
#include "manager/snapin/commit_message_dlg.h"

#include "manager/client/help_links.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/extended_edit.h"
#include "platform/ui/link_markup.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/url_opener.h"

#include <QLabel>

#include <algorithm>

namespace {

constexpr int kWidthUnits = 250;
constexpr int kMessageHeightUnits = 44;
constexpr int kFrameIconWarning = 4;
constexpr int kFrameIconSize16 = 0;

// The text is built once, on the first call, and kept as a function-local static; its link target
// comes from help_links.
const std::string& HookNoteText() {
    static const std::string text =
        std::string("Repository hooks are not executed when repository is modified from the Tessaro Server Manager. "
                    "<a href=\"") +
        help_links::kHooksNotRunFromManager + "\">Read more...</a>";
    return text;
}

// The note with its warning icon; activating its link opens the help page.
platform::CFrameIcon* MakeHookNote(QWidget* dialog) {
    // The note is created with the dialog as its parent, so Qt deletes it together with the
    // dialog.
    auto* note = platform::WithId(CCommitMessageDlg::kHookNote,
                                  new platform::CFrameIcon(platform::LinkTextToHtml(HookNoteText()), dialog));
    note->setTextFormat(Qt::RichText);
    note->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // External link opening is turned off, so a click goes through linkActivated and the OpenUrl
    // call below.
    note->setOpenExternalLinks(false);
    note->setWordWrap(true);
    note->SetIcon(kFrameIconWarning, kFrameIconSize16);
    // The label is never shorter than its icon, even when the text is a single line.
    note->setMinimumHeight(note->IconSize().height());
    QObject::connect(note, &QLabel::linkActivated, note,
                     [](const QString& target) { platform::OpenUrl(platform::FromQString(target)); });
    return note;
}

} // namespace

CCommitMessageDlg::CCommitMessageDlg(int resourceId) : Dialog(nullptr, resourceId) {
    auto* layout = new QVBoxLayout(this);
    // rows_ is added first, so the rows that derived constructors put into it later sit above the
    // message.
    rows_ = new QVBoxLayout;
    layout->addLayout(rows_);
    layout->addSpacing(2);

    auto* label = platform::WithId(kMessageLabel, new QLabel(QStringLiteral("Commit &message:"), this));
    message_ = platform::WithId(kMessageEdit, new QPlainTextEdit(this));
    platform::CExtendedEdit::Attach(message_);
    message_->setTabChangesFocus(true);
    // kMessageHeightUnits is converted with the dialog's own font, so the minimum height of the
    // edit scales with that font.
    message_->setMinimumHeight(platform::DialogUnitsToPixels(font(), QRect(0, 0, 0, kMessageHeightUnits)).height());
    label->setBuddy(message_);
    layout->addWidget(label);
    // Stretch factor 1 gives the edit the extra height whenever the message part is shown and the
    // dialog is resized.
    layout->addWidget(message_, 1);
    layout->addWidget(MakeHookNote(this));
    // Takes the extra height while the message is hidden, so the note stays above the buttons.
    layout->addStretch(0);

    auto* buttons = MakeButtonRow({{platform::IDOK, QStringLiteral("OK")},
                                   {platform::IDCANCEL, QStringLiteral("Cancel")},
                                   {kDetails, QStringLiteral("&Details")}});
    layout->addLayout(buttons);
    // Details shows and hides the two controls listed by id; OnInitDialog starts the dialog
    // collapsed.
    expandable_ = new platform::CExpandableDialog(this, kDetails, {kMessageLabel, kMessageEdit});

    // Text set by SetProposedMessage arrives with proposing_ set, so only the user's own changes
    // mark the message as typed.
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        if (!proposing_) messageTyped_ = true;
    });
}

std::string CCommitMessageDlg::Message() const { return platform::FromQString(message_->toPlainText()); }

bool CCommitMessageDlg::SetProposedMessage(const std::string& message) {
    // After the user has typed, the proposal is refused and the user's text stays unchanged.
    if (messageTyped_) return false;
    proposing_ = true;
    message_->setPlainText(platform::ToQString(message));
    proposing_ = false;
    return true;
}

void CCommitMessageDlg::OnInitDialog() {
    const int width = platform::DialogUnitsToPixels(font(), QRect(0, 0, kWidthUnits, 0)).width();
    // Only the width is fixed as the minimum; the layout keeps the minimum height up to date as
    // the message part comes and goes.
    setMinimumSize(width, 0);
    layout()->activate();
    const int preferred = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    // The message edit opens at its minimum height, not at the (much taller) height it prefers.
    const int height = preferred - std::max(0, message_->sizeHint().height() - message_->minimumHeight());
    // The result is never lower than the layout's own minimum height.
    resize(width, std::max(height, minimumSizeHint().height()));
    // The size is measured while the message part is shown. Collapsing only afterwards means the
    // height it frees goes to the stretch.
    expandable_->Expand(false);
}
