/*
 * Converts rectangles in dialog units into pixels from a font's metrics: BaseUnits derives the two
 * bases, MulDiv scales each coordinate by base/4 or base/8, and the two helpers apply the result
 * to a widget.
 */
#include "platform/ui/dialog_units.h"

#include <QFontMetrics>

namespace platform {

namespace {

struct Base {
    int x;
    int y;
};

Base BaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(letters);
    // The average width of the 52 letters, halved with rounding: a 520-pixel string gives (20 + 1)
    // / 2 = 10.
    return {(width / 26 + 1) / 2, metrics.height()};
}

int MulDiv(int value, int factor, int divisor) {
    // Widened to 64 bits so the product cannot overflow; adding half the divisor rounds
    // non-negative results to nearest, e.g. 7 units at base 10 give (70 + 2) / 4 = 18.
    return static_cast<int>((static_cast<long long>(value) * factor + divisor / 2) / divisor);
}

} // namespace

QRect DialogUnitsToPixels(const QFont& font, const QRect& units) {
    const Base base = BaseUnits(font);
    return QRect(MulDiv(units.x(), base.x, 4), MulDiv(units.y(), base.y, 8), MulDiv(units.width(), base.x, 4),
                 MulDiv(units.height(), base.y, 8));
}

void PlaceInDialogUnits(QWidget* control, int x, int y, int cx, int cy) {
    const QWidget* parent = control->parentWidget();
    // Without a parent, the control's own font is used.
    control->setGeometry(DialogUnitsToPixels(parent ? parent->font() : control->font(), QRect(x, y, cx, cy)));
}

void ResizeInDialogUnits(QWidget* window, int cx, int cy) {
    window->resize(DialogUnitsToPixels(window->font(), QRect(0, 0, cx, cy)).size());
}

} // namespace platform
