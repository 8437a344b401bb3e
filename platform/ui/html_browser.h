#pragma once

// The widget of an HTML view: shows the rendering of an HtmlDocument (platform/html) in a
// rich-text browser and hands every activated link on as a navigation for someone else to
// decide; it never follows a link or reloads a page by itself.
//
// What the page's own key and menu handlers do elsewhere, it does itself: F5 never reaches the
// document (the window's shortcuts, such as a Refresh verb, still see it), and the page has no
// context menu.

#include <QTextBrowser>

#include <functional>
#include <string>

namespace platform {

class HtmlBrowser final : public QTextBrowser {
public:
    /// Called with the address as written in the document (not Qt's normalised form, which
    /// changes the case of host names) when the mouse activated the link, and with Qt's form
    /// when the keyboard did.
    using LinkHandler = std::function<void(const std::string& url)>;

    explicit HtmlBrowser(LinkHandler onLink, QWidget* parent = nullptr);

    /// Shows `html`, resolving relative references (images) against `baseUrl`. A new rendering
    /// of the page already shown (same base) keeps the scroll position.
    void ShowDocument(const std::string& html, const std::string& baseUrl);

    /// Does nothing: the document is whatever ShowDocument last gave.
    void reload() override {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    LinkHandler onLink_;
    QString pressedAnchor_;
};

} // namespace platform
