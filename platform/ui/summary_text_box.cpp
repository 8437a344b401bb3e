/*
 * A text browser that never navigates by itself: the mouse handlers catch link clicks and either
 * open the link or offer to copy it, and Enter goes to the stored handler instead of the browser.
 */
#include "platform/ui/summary_text_box.h"

#include "platform/ui/control_id.h"
#include "platform/ui/failure_reporter.h"
#include "platform/ui/link_markup.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/url_opener.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace platform {

SummaryTextBox::SummaryTextBox(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    // With both off, a clicked anchor does not replace the document; the mouse handlers decide
    // what links do.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // The browser's own menu is suppressed; the only pop-up is the one the right-button release
    // shows over a link.
    setContextMenuPolicy(Qt::NoContextMenu);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Button));
    setPalette(colours);
}

void SummaryTextBox::SetSummaryText(std::string_view text) {
    // A copy is kept so SummaryText() returns the plain text rather than the generated HTML.
    text_ = std::string(text);
    setHtml(PlainTextToHtml(text, true));
}

QString SummaryTextBox::LinkAt(const QPoint& position) const { return anchorAt(position); }

void SummaryTextBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QString link = LinkAt(event->position().toPoint());
        if (!link.isEmpty()) {
            Guarded(this, [&] { OpenUrl(FromQString(link)); });
            event->accept();
            return;
        }
    }
    QTextBrowser::mousePressEvent(event);
}

void SummaryTextBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const QString link = LinkAt(event->position().toPoint());
        if (!link.isEmpty()) {
            QMenu menu(this);
            WithId(kCopyUrlCommand, menu.addAction(copyUrlText_));
            // The link is copied only when RunMenu answers with the item's id.
            if (ModalRunner::RunMenu(menu, viewport()->mapToGlobal(event->position().toPoint())) == kCopyUrlCommand) {
                QApplication::clipboard()->setText(link);
            }
            event->accept();
            return;
        }
    }
    // Links were handled on the press; the browser must not follow them on the release.
    if (event->button() == Qt::LeftButton && !LinkAt(event->position().toPoint()).isEmpty()) {
        event->accept();
        return;
    }
    QTextBrowser::mouseReleaseEvent(event);
}

void SummaryTextBox::keyPressEvent(QKeyEvent* event) {
    // Without a handler, Enter falls through to the browser.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter_) {
        Guarded(this, onEnter_);
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

} // namespace platform
