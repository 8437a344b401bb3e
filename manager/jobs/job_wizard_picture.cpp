/*
 * Paints the job wizards' header picture: the repositories picture, drawn with argument false,
 * with a clock face and two hands painted over it.
 */
#include "manager/jobs/job_wizard_picture.h"

#include "manager/repository/repository_wizard_picture.h"

#include <QPainter>

QPixmap JobWizardPicture() {
    QPixmap picture = RepositoryWizardPicture(false);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The face spans 27 to 47 on both axes, so its centre is (37, 37) in the 49 x 49 picture.
    const QRectF face(27, 27, 20, 20);
    painter.setPen(QPen(QColor(60, 60, 60), 1.5));
    painter.setBrush(QColor(255, 250, 230));
    painter.drawEllipse(face);
    painter.setPen(QPen(QColor(30, 30, 30), 1.8, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre = face.center();
    // Both hands start at the centre: one ends 7 up at (37, 30), the other 5 right at (42, 37).
    painter.drawLine(centre, centre + QPointF(0, -7));
    painter.drawLine(centre, centre + QPointF(5, 0));
    return picture;
}
