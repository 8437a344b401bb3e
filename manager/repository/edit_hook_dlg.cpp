/*
 * Shows a hook script in a fixed-pitch plain-text edit under a description label with tab stops.
 * The label is sized to the description's line count. The caller sets the caption, description and
 * text before DoModal. OnInitDialog lays out and fills the controls. OnOK turns the edit back into
 * a string only if it was modified. An event filter keeps the selection across focus changes.
 */
#include "manager/repository/edit_hook_dlg.h"

#include "manager/accounts/resizable_layout.h"
#include "manager/repository/shown_text.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>

#include <algorithm>

namespace {

// Dialog size in dialog units, handed to the resizable layout.
constexpr int kWidth = 417;
constexpr int kHeight = 261;
// Static texts put tab stops every eight average characters (four dialog units each).
constexpr int kTabStopUnits = 32;

// A plain text with the static texts' tab stops, so the argument lists of the descriptions line
// up in columns.
class DescriptionLabel final : public QLabel {
public:
    explicit DescriptionLabel(QWidget* parent) : QLabel(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::NoWrap);
        // Converts the tab width from dialog units to pixels for the label's current font. NoWrap
        // keeps long argument lines from wrapping and breaking the columns.
        option.setTabStopDistance(platform::DialogUnitsToPixels(font(), QRect(0, 0, kTabStopUnits, 0)).width());
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(QRectF(contentsRect()), text(), option);
    }
};

// The edit's whole text with its line breaks as line feeds (or CR LF); characters such as
// non-breaking spaces are kept as typed.
std::string FromEdit(const QPlainTextEdit& edit, bool crLf) {
    // toRawText keeps the document's Unicode paragraph and line separators, and these become line
    // feeds here. With crLf, every line feed then becomes CR LF, so "a\nb" gives "a\r\nb".
    QString text = edit.document()->toRawText();
    for (QChar separator : {QChar(QChar::ParagraphSeparator), QChar(QChar::LineSeparator)}) {
        text.replace(separator, QLatin1Char('\n'));
    }
    if (crLf) text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return platform::FromQString(text);
}

} // namespace

CEditHookDlg::CEditHookDlg() : Dialog(nullptr, kResourceId) {
    descriptionLabel_ = platform::WithId(kDescriptionLabel, new DescriptionLabel(this));
    descriptionLabel_->setTextFormat(Qt::PlainText);
    descriptionLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    edit_ = platform::WithId(kHookEdit, new QPlainTextEdit(this));
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setTabChangesFocus(true);
    // Lets eventFilter see the edit's focus changes, so it can save and restore the selection.
    edit_->installEventFilter(this);
    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
}

void CEditHookDlg::OnInitDialog() {
    platform::PlaceInDialogUnits(descriptionLabel_, 7, 7, 403, 8);
    platform::PlaceInDialogUnits(edit_, 7, 18, 403, 215);
    // One line of the label per line feed; the edit gives up what the label gains.
    const auto lines = static_cast<int>(std::count(description_.begin(), description_.end(), '\n'));
    const int lineHeight = descriptionLabel_->height();
    // The label starts one line tall, so it grows by lines minus one line heights. For example, 6
    // line feeds with 13-pixel lines add 65 pixels, and the edit moves down and shrinks by the
    // same amount. With no line feed, growth is negative: the label gets zero height and the edit
    // grows upward.
    const int growth = lines * lineHeight - lineHeight;
    descriptionLabel_->resize(descriptionLabel_->width(), lines * lineHeight);
    edit_->setGeometry(edit_->x(), edit_->y() + growth, edit_->width(), edit_->height() - growth);
    LayOutResizable(*this, kWidth, kHeight,
                    {{kDescriptionLabel, platform::kStretchX},
                     {kHookEdit, platform::kStretchX | platform::kStretchY}});

    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(kFontPointSize);
    edit_->setFont(fixed);

    setWindowTitle(platform::ToQString(caption_));
    // Line ends are judged from the text as set. Any CR LF in it makes OK write every line back
    // with CR LF.
    crLfLineEnds_ = text_.find("\r\n") != std::string::npos;
    edit_->setPlainText(ToShownText(text_));
    // Cleared after filling, so OK on an untouched edit keeps `text_` byte for byte instead of a
    // converted copy.
    edit_->document()->setModified(false);
    descriptionLabel_->setText(platform::ToQString(description_));
}

void CEditHookDlg::OnOK() {
    if (edit_->document()->isModified()) text_ = FromEdit(*edit_, crLfLineEnds_);
    EndDialog(platform::IDOK);
}

bool CEditHookDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::FocusOut) {
        const QTextCursor cursor = edit_->textCursor();
        selectionAnchor_ = cursor.anchor();
        selectionPosition_ = cursor.position();
    } else if (watched == edit_ && event->type() == QEvent::FocusIn) {
        QTextCursor cursor = edit_->textCursor();
        // characterCount includes the document's final paragraph separator, so minus one is the
        // last valid position. The saved positions are clamped to it in case the text got shorter.
        const int end = edit_->document()->characterCount() - 1;
        cursor.setPosition(std::min(selectionAnchor_, end));
        cursor.setPosition(std::min(selectionPosition_, end), QTextCursor::KeepAnchor);
        edit_->setTextCursor(cursor);
        edit_->ensureCursorVisible();
    }
    return Dialog::eventFilter(watched, event);
}
