/*
 * A QTextBrowser that shows the HTML it is given and reports link activations through a callback
 * instead of navigating. mouseReleaseEvent records the anchor text under the cursor while the base
 * class emits anchorClicked, so the handler can pass the address as written. ShowDocument keeps
 * the scroll offsets when the same base is shown again.
 */
#include "platform/ui/html_browser.h"

#include "platform/ui/qt_text.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

namespace platform {

HtmlBrowser::HtmlBrowser(LinkHandler onLink, QWidget* parent) : QTextBrowser(parent), onLink_(std::move(onLink)) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // The recorded anchor is used only when it parses to the clicked URL; a keyboard
        // activation has none and gets url.toString().
        const QString raw = !pressedAnchor_.isEmpty() && QUrl(pressedAnchor_) == url ? pressedAnchor_ : url.toString();
        if (onLink_) onLink_(FromQString(raw));
    });
}

void HtmlBrowser::ShowDocument(const std::string& html, const std::string& baseUrl) {
    const QUrl base(ToQString(baseUrl));
    // Scroll values are read before setHtml replaces the document.
    const bool samePage = document()->baseUrl() == base && !document()->isEmpty();
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    document()->setBaseUrl(base);
    setHtml(ToQString(html));
    if (samePage) {
        verticalScrollBar()->setValue(vertical);
        horizontalScrollBar()->setValue(horizontal);
    }
}

void HtmlBrowser::mouseReleaseEvent(QMouseEvent* event) {
    pressedAnchor_ = anchorAt(event->position().toPoint());
    QTextBrowser::mouseReleaseEvent(event);
    // Cleared after the base handler, so a later keyboard activation cannot pick up an old anchor.
    pressedAnchor_.clear();
}

void HtmlBrowser::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void HtmlBrowser::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

} // namespace platform
