#pragma once

// The read-only rich-text box of a summary page: a plain summary text in which every address is
// a link, on the dialog face colour. A left press on a link opens the link's text in the default
// browser; a right button release on a link pops up one item, "&Copy URL" (command 32810), which
// puts the link's text on the clipboard; Enter calls the Enter handler (a summary page presses
// Finish with it).

#include <QTextBrowser>

#include <functional>
#include <string>
#include <string_view>

namespace platform {

class SummaryTextBox : public QTextBrowser {
public:
    static constexpr int kCopyUrlCommand = 32810;

    explicit SummaryTextBox(QWidget* parent = nullptr);

    /// Shows `text` (plain; CR LF line breaks and tabs kept) with its addresses as links.
    void SetSummaryText(std::string_view text);
    const std::string& SummaryText() const { return text_; }

    /// The pop-up item's text, from the console's menu resource.
    void SetCopyUrlText(const QString& text) { copyUrlText_ = text; }
    void OnEnter(std::function<void()> handler) { onEnter_ = std::move(handler); }

    /// The link's text at `position` (viewport coordinates); empty where there is no link.
    QString LinkAt(const QPoint& position) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::string text_;
    QString copyUrlText_ = QStringLiteral("&Copy URL");
    std::function<void()> onEnter_;
};

} // namespace platform
