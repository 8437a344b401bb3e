#pragma once

// A text with links, as in a link control: "Authentication method: <a>%s</a>". Activating a link
// (a click, or Enter while the control has the focus) calls the handler with the link's target:
// its href, or "#" and its index when the tag has none (link_markup.h).

#include <QLabel>

#include <functional>
#include <string>
#include <string_view>

namespace platform {

class LinkControl : public QLabel {
public:
    explicit LinkControl(QWidget* parent = nullptr);
    LinkControl(std::string_view linkText, QWidget* parent = nullptr);

    /// Replaces the text (link tags as above; everything else is shown as it is).
    void SetLinkText(std::string_view linkText);
    const std::string& LinkText() const { return linkText_; }

    void OnActivated(std::function<void(const QString& target)> handler);
    /// Activates the first link, as Enter does.
    void ActivateFirstLink();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Activate(const QString& target);

    std::string linkText_;
    std::function<void(const QString&)> handler_;
};

/// A "Learn more" link: activating it opens its documentation address in the default browser
/// (url_opener.h). Usually has the id 1128.
class HelpLink : public LinkControl {
public:
    HelpLink(std::string_view linkText, std::string address, QWidget* parent = nullptr);

    const std::string& Address() const { return address_; }
    void SetAddress(std::string address) { address_ = std::move(address); }

private:
    std::string address_;
};

} // namespace platform
