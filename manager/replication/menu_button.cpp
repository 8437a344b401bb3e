/*
 * Builds popup menus from MenuCommand lists and a push button that pops one up. RunCommandMenu
 * makes a QMenu with one action per command, tags each action with its id and runs it through
 * ModalRunner. CMenuButton calls RunCommandMenu on click, positioned at its bottom-left corner,
 * and passes a nonzero result to its handler. Its paintEvent draws the stock button, then a small
 * filled triangle after the visible caption.
 */
#include "manager/replication/menu_button.h"

#include "platform/ui/control_id.h"
#include "platform/ui/modal_runner.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

// The caption as drawn: "&&" is one ampersand, a single "&" only marks the access key.
QString DrawnText(const QString& caption) {
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Each "&" is dropped and the character after it kept: "A&dd" gives "Add", "&&" gives "&".
        // A lone trailing "&" stays, since nothing follows it.
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        text += caption[i];
    }
    return text;
}

} // namespace

int RunCommandMenu(QWidget* owner, const std::vector<MenuCommand>& commands, const QPoint& globalPos) {
    QMenu menu(owner);
    for (const MenuCommand& command : commands) {
        QAction* action = platform::WithId(command.id, menu.addAction(command.text));
        if (command.isDefault) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
            // Each default entry is bold, but when several are marked the last one becomes the
            // menu's default action.
            menu.setDefaultAction(action);
        }
    }
    return platform::ModalRunner::RunMenu(menu, globalPos);
}

CMenuButton::CMenuButton(int id, const QString& caption, std::vector<MenuCommand> menu, QWidget* parent)
    : QPushButton(caption, parent), menu_(std::move(menu)) {
    platform::WithId(id, this);
    connect(this, &QPushButton::clicked, this, [this] { ShowMenu(); });
}

int CMenuButton::ShowMenu() {
    // Point (0, height) in button coordinates is just below the button's left edge.
    const int command = RunCommandMenu(this, menu_, mapToGlobal(QPoint(0, height())));
    // Zero means the menu was dismissed, so the handler is not called.
    if (command != 0 && handler_) handler_(command);
    return command;
}

void CMenuButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    // The caption is centred with its trailing blanks; the arrow sits one blank after the
    // visible text and is as wide as the font is high.
    const QFontMetrics metrics(font());
    const QString drawn = DrawnText(text());
    const int captionWidth = metrics.horizontalAdvance(drawn);
    const int textWidth = metrics.horizontalAdvance(drawn.trimmed());
    // Example: button width 100, caption with its blanks 60, visible text 40, blank 4 gives left =
    // 20 + 40 + 4 = 64.
    const int left = (width() - captionWidth) / 2 + textWidth + metrics.horizontalAdvance(QLatin1Char(' '));
    // With a font height of 16 the arrow is 8 wide and starts at left + 4. Its top is at
    // mid-height minus 2 and its tip 4 lower, so it sits centred on the button's middle.
    const int arrowWidth = metrics.height() / 2;
    const int arrowLeft = left + (metrics.height() - arrowWidth) / 2;
    const int top = height() / 2 - arrowWidth / 4;

    QPainterPath arrow;
    arrow.moveTo(arrowLeft, top);
    arrow.lineTo(arrowLeft + arrowWidth, top);
    arrow.lineTo(arrowLeft + arrowWidth / 2.0, top + arrowWidth / 2.0);
    arrow.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Filled with the button-text colour of the current enabled state, so a disabled button gets a
    // disabled-looking arrow.
    painter.fillPath(arrow, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
}
