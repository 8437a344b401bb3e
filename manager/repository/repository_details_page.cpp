/*
 * Lays out the Details page at fixed dialog-unit positions, fills it in OnInitDialog and updates
 * it when the background size computation reports back. OnInitDialog shows the pending size text,
 * asks the model for the size and subscribes the page to the returned activity. It then writes the
 * information text and grows that edit to fit, pushing the controls below it down. OnCompleted
 * later replaces the pending text with the size, or hides the size text and shows the warning
 * label in its place. `activity_` is the shared state: it is non-null only while a result is
 * awaited, and it is reset as soon as a completion is handled or the start fails.
 */
#include "manager/repository/repository_details_page.h"

#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "manager/repository/repository_details_text.h"
#include "manager/repository/shown_text.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/static_text_with_icon.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

namespace {

// A width in dialog units, turned into pixels with the page font in OnInitDialog so that the
// tabbed values line up at any font size.
constexpr int kTabStop = 71;
constexpr const char* kFormatsLinkText = "<a>Learn more about Subversion repository formats</a>";

// A read-only text that looks like a static text but can be selected and copied.
QTextEdit* MakeReadOnlyText(QWidget* page, int id) {
    // With no frame, a zero document margin and a transparent base, the text starts where a
    // label's would and the page background shows through; with horizontal scrolling off, long
    // values wrap.
    auto* edit = platform::WithId(id, new QTextEdit(page));
    edit->setReadOnly(true);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->document()->setDocumentMargin(0);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(palette);
    return edit;
}

// Shows `text` with lines exactly as tall as the font, so that a line takes the height the page's
// dialog units give a line.
void ShowText(QTextEdit* edit, const std::string& text) {
    edit->setPlainText(ToShownText(text));
    QTextBlockFormat format;
    // setPlainText drops block formats, so the fixed height is applied after it, to every block
    // through a whole-document selection.
    format.setLineHeight(edit->fontMetrics().height(), QTextBlockFormat::FixedHeight);
    QTextCursor cursor(edit->document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
}

// The number of lines the edit shows its text in, wrapped lines counted.
int VisualLineCount(const QTextEdit& edit) {
    // The width a line may take; the count below wraps at this width, as the edit does.
    const qreal width = edit.contentsRect().width() - 2 * edit.document()->documentMargin();
    int lines = 0;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        // Each block is laid out again with the edit's font and wrap option, so the count depends
        // only on the text, the font and the width.
        QTextLayout layout(block.text(), edit.font());
        layout.setTextOption(edit.document()->defaultTextOption());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

void MoveDown(QWidget* control, int distance) { control->move(control->x(), control->y() + distance); }

} // namespace

CRepositoryDetailsPage::CRepositoryDetailsPage(CModel& model, const RemoteRepositoryInfo& info)
    : CBasePropertyPageImpl(kPageId), model_(model), info_(info) {
    SetTitle(QStringLiteral("Details"));
    information_ = MakeReadOnlyText(this, kInformationEdit);
    separator_ = platform::WithId(kSeparator, new QFrame(this));
    separator_->setFrameShape(QFrame::HLine);
    separator_->setFrameShadow(QFrame::Sunken);
    size_ = MakeReadOnlyText(this, kSizeEdit);
    // The link is placed near the bottom of the page and is not among the controls
    // FitInformationEdit moves, so it stays there.
    auto* link = platform::WithId(kFormatsLink, new platform::HelpLink(kFormatsLinkText, kFormatsHelpAddress, this));
    failure_ = platform::WithId(kSizeFailureLabel, new platform::CStaticTextWithIcon(this));
    failure_->SetIcon(platform::IDI_WARNING, 16, 16);
    failure_->setWordWrap(true);
    failure_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    failure_->SetNoPrefix(true);
    // Hidden until ShowSizeFailure; it is placed on the same rectangle as `size_` so that it takes
    // its place.
    failure_->hide();

    // The starting size is also the minimum, so the fixed layout is never squeezed.
    platform::ResizeInDialogUnits(this, 232, 251);
    setMinimumSize(size());
    platform::PlaceInDialogUnits(information_, 7, 9, 218, 16);
    platform::PlaceInDialogUnits(separator_, 7, 33, 218, 1);
    platform::PlaceInDialogUnits(size_, 7, 41, 218, 56);
    platform::PlaceInDialogUnits(link, 7, 234, 218, 10);
    platform::PlaceInDialogUnits(failure_, 7, 41, 218, 56);
}

CRepositoryDetailsPage::~CRepositoryDetailsPage() {
    // The subscription goes first, so no completion can reach the page while the activity is being
    // destroyed.
    subscription_.reset();
    activity_.reset();
}

void CRepositoryDetailsPage::OnInitDialog() {
    const qreal tabStop = platform::DialogUnitsToPixels(font(), QRect(0, 0, kTabStop, 0)).width();
    information_->setTabStopDistance(tabStop);
    size_->setTabStopDistance(tabStop);
    // Shown before the request, so the page reads "calculating..." even if the request fails at
    // once.
    ShowText(size_, kRepositorySizePendingText);
    try {
        activity_ = model_.GetRepositorySize(info_.name);
        subscription_ = activity_->Subscribe(*this);
    } catch (const Exception& error) {
        // Reset so that IsSizePending is false and a late OnCompleted returns early.
        activity_.reset();
        ShowError(platform::AsHandle(this), error);
        ShowSizeFailure(error.GetMessage()); // rather than "calculating..." for ever
    }
    ShowText(information_, RepositoryInformationText(info_));
    // Must follow ShowText, because the growth depends on how many lines the current text wraps
    // into.
    FitInformationEdit();
}

void CRepositoryDetailsPage::FitInformationEdit() {
    // Two lines fit the edit as laid out; it grows to a half of that per line of its text.
    const int client = information_->contentsRect().height();
    // Example: a 32-pixel client area and 5 visual lines give 16 * 5 - 32 = 48, so the edit grows
    // by 48 pixels; a single line gives 16 - 32 = -16, and it shrinks.
    const int growth = client / 2 * VisualLineCount(*information_) - client;
    information_->resize(information_->width(), information_->height() + growth);
    // The size text and the warning share one place, so both move, whichever is visible.
    for (QWidget* below : {static_cast<QWidget*>(separator_), static_cast<QWidget*>(size_),
                           static_cast<QWidget*>(failure_)}) {
        MoveDown(below, growth);
    }
}

void CRepositoryDetailsPage::OnSetActive() {
    // Once the sheet has finished activating the page, so that neither read-only text opens with
    // its text selected.
    const QPointer<QWidget> ok = Sheet() ? Sheet()->Button(platform::IDOK) : nullptr;
    // A zero delay runs the callback after the current activation has finished, and the `this`
    // context drops it if the page goes first.
    QTimer::singleShot(0, this, [ok] {
        if (ok) ok->setFocus(Qt::OtherFocusReason);
    });
}

void CRepositoryDetailsPage::OnCompleted(HRESULT) {
    // Nothing is awaited, either because the start failed or because a completion was already
    // handled.
    if (!activity_) return;
    try {
        // The status argument goes unused; GetResult delivers the value, or throws the failure as
        // an Exception.
        const RepositoryStorageStats stats = activity_->GetResult();
        activity_.reset();
        ShowText(size_, RepositorySizeText(stats));
    } catch (const Exception& error) {
        activity_.reset();
        ShowSizeFailure(error.GetMessage());
    }
}

// `size_` is hidden so that the warning, which sits on the same rectangle, is the only thing shown
// there.
void CRepositoryDetailsPage::ShowSizeFailure(const std::string& reason) {
    size_->hide();
    failure_->setText(ToShownText(RepositorySizeFailureText(reason)));
    failure_->show();
}
