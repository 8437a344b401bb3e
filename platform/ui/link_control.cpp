/*
 * A rich-text QLabel showing link markup, whose activations go to one replaceable handler run
 * under Guarded. Clicks arrive through linkActivated, while Enter re-parses the stored source text
 * and activates its first link. HelpLink installs a handler that opens its address.
 */
#include "platform/ui/link_control.h"

#include "platform/ui/failure_reporter.h"
#include "platform/ui/link_markup.h"
#include "platform/ui/url_opener.h"

#include <QKeyEvent>

namespace platform {

LinkControl::LinkControl(QWidget* parent) : LinkControl(std::string_view(), parent) {}

LinkControl::LinkControl(std::string_view linkText, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(false);
    setFocusPolicy(Qt::StrongFocus);
    setWordWrap(true);
    connect(this, &QLabel::linkActivated, this, [this](const QString& target) { Activate(target); });
    SetLinkText(linkText);
}

void LinkControl::SetLinkText(std::string_view linkText) {
    // The source is kept for ActivateFirstLink, because the label itself holds only the generated
    // HTML.
    linkText_ = std::string(linkText);
    setText(LinkTextToHtml(linkText));
}

void LinkControl::OnActivated(std::function<void(const QString& target)> handler) { handler_ = std::move(handler); }

void LinkControl::ActivateFirstLink() {
    for (const LinkSegment& segment : ParseLinkText(linkText_)) {
        if (segment.isLink) {
            Activate(segment.target);
            // In a text without links, Enter does nothing, though keyPressEvent still consumes the
            // key.
            return;
        }
    }
}

void LinkControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ActivateFirstLink();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkControl::Activate(const QString& target) {
    // With no handler set, activation is ignored; an exception from the handler is reported with
    // this control as owner.
    if (handler_) Guarded(this, [&] { handler_(target); });
}

HelpLink::HelpLink(std::string_view linkText, std::string address, QWidget* parent)
    : LinkControl(linkText, parent), address_(std::move(address)) {
    // address_ is read at activation time, so SetAddress takes effect without reconnecting.
    OnActivated([this](const QString&) { OpenUrl(address_); });
}

} // namespace platform
