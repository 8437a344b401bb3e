/*
 * Draws the wizards' 49 x 49 header picture into a transparent pixmap: a shaded cylinder with
 * banded sides and, when `import` is set, a green arrow pointing into its left side.
 */
#include "manager/repository/repository_wizard_picture.h"

#include <QPainter>
#include <QPainterPath>

QPixmap RepositoryWizardPicture(bool import) {
    QPixmap picture(49, 49);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor body(40, 100, 190);
    const QColor top(150, 190, 240);
    painter.setPen(QPen(QColor(20, 40, 90), 1.2));
    // A cylinder: the body, then its lid.
    QPainterPath cylinder;
    cylinder.moveTo(12, 14);
    cylinder.lineTo(12, 38);
    // The lower half of the ellipse runs from the left edge (12, 38) round the bottom to the right
    // edge (38, 38), which gives the body its rounded base.
    cylinder.arcTo(12, 33, 26, 10, 180, 180);
    cylinder.lineTo(38, 14);
    cylinder.closeSubpath();
    painter.setBrush(body);
    painter.drawPath(cylinder);
    painter.setBrush(top);
    painter.drawEllipse(QRectF(12, 9, 26, 10));
    // drawArc takes angles in sixteenths of a degree, so each call draws a lower half-ellipse,
    // giving bands at heights 22 and 30.
    for (int y : {22, 30}) painter.drawArc(QRectF(12, y - 5, 26, 10), 180 * 16, 180 * 16);
    if (import) {
        painter.setPen(QPen(QColor(40, 150, 60), 3, Qt::SolidLine, Qt::RoundCap));
        // The shaft runs from x 2 to x 18 and the head meets it at (18, 26), so the tip lies
        // inside the cylinder's left edge at x 12.
        painter.drawLine(QPointF(2, 26), QPointF(18, 26));
        painter.drawLine(QPointF(12, 20), QPointF(18, 26));
        painter.drawLine(QPointF(12, 32), QPointF(18, 26));
    }
    return picture;
}
