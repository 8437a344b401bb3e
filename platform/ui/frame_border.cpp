/*
 * Draws a one-pixel border in the palette's Dark colour around a QLabel; one-pixel content margins
 * keep the text inside it.
 */
#include "platform/ui/frame_border.h"

#include <QPainter>

namespace platform {

CFrameBorder::CFrameBorder(QWidget* parent) : CFrameBorder(QString(), parent) {}

CFrameBorder::CFrameBorder(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFrameShape(QFrame::NoFrame);
    setContentsMargins(1, 1, 1, 1);
}

void CFrameBorder::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // Shrunk by one pixel on the right and bottom because a one-pixel pen outlines width + 1 by
    // height + 1 pixels.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace platform
