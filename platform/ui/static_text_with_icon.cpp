/*
 * Draws a label with a pixmap at its left edge and its text beside it, replacing QLabel's own
 * painting. SetIcon builds the pixmap, and the setters store flags and schedule a repaint.
 * IconRect, TextRect and TextFlags derive the layout that both the size hints and paintEvent use,
 * so measuring and painting agree.
 */
#include "platform/ui/static_text_with_icon.h"

#include "platform/ui/system_icons.h"

#include <QPainter>
#include <QStyle>

namespace platform {

namespace {

constexpr int kGap = 4;

// Maps the IDI_* ids onto the desktop icons. The IDI_ERROR, IDI_WARNING and IDI_INFORMATION
// aliases share these values; any other id gives None, which loads a null icon.
SystemIcon StandardIcon(int id) {
    switch (id) {
    case IDI_APPLICATION: return SystemIcon::Application;
    case IDI_HAND: return SystemIcon::Error;
    case IDI_QUESTION: return SystemIcon::Question;
    case IDI_EXCLAMATION: return SystemIcon::Warning;
    case IDI_ASTERISK: return SystemIcon::Information;
    default: return SystemIcon::None;
    }
}

} // namespace

CStaticTextWithIcon::CStaticTextWithIcon(QWidget* parent) : CStaticTextWithIcon(QString(), parent) {}

CStaticTextWithIcon::CStaticTextWithIcon(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void CStaticTextWithIcon::SetIcon(int standardIconId, int width, int height) {
    SetIcon(LoadSystemIcon(StandardIcon(standardIconId)), width, height);
}

void CStaticTextWithIcon::SetIcon(const QIcon& icon, int width, int height) {
    // Cleared first, so a null icon or a zero or negative size leaves the control without an icon.
    icon_ = QPixmap();
    if (!icon.isNull() && width > 0 && height > 0) {
        icon_ = icon.pixmap(QSize(width, height));
        // The icon may hand back a pixmap of another size than the one asked for; it is scaled to
        // exactly width x height, with the aspect ratio ignored.
        if (!icon_.isNull() && icon_.size() != QSize(width, height)) {
            icon_ = icon_.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        // With a ratio of 1 the pixmap's pixel size is also its drawn size, which IconRect,
        // TextRect and the size hints rely on.
        icon_.setDevicePixelRatio(1.0);
    }
    updateGeometry();
    update();
}

void CStaticTextWithIcon::SetCenterImage(bool center) {
    centerImage_ = center;
    update();
}

void CStaticTextWithIcon::SetEllipsis(Qt::TextElideMode mode) {
    ellipsis_ = mode;
    update();
}

void CStaticTextWithIcon::SetNoPrefix(bool noPrefix) {
    noPrefix_ = noPrefix;
    update();
}

QRect CStaticTextWithIcon::IconRect() const {
    if (icon_.isNull()) return {};
    const QRect area = contentsRect();
    // Example of the centred case: a contents height of 40 and a 16-pixel icon put the icon 12
    // pixels below the top.
    const int top = centerImage_ ? area.top() + (area.height() - icon_.height()) / 2 : area.top();
    return QRect(QPoint(area.left(), top), icon_.size());
}

QRect CStaticTextWithIcon::TextRect() const {
    QRect area = contentsRect();
    if (!icon_.isNull()) area.setLeft(area.left() + icon_.width() + kGap);
    return area;
}

int CStaticTextWithIcon::TextFlags() const {
    int flags = static_cast<int>(alignment() & Qt::AlignHorizontal_Mask);
    // Word wrap is used only when the label wraps, the icon is not centred and nothing is elided;
    // otherwise the text is one line.
    const bool singleLine = centerImage_ || !wordWrap() || ellipsis_ != Qt::ElideNone;
    flags |= centerImage_ ? Qt::AlignVCenter : Qt::AlignTop;
    if (!singleLine) flags |= Qt::TextWordWrap;
    else flags |= Qt::TextSingleLine;
    flags |= noPrefix_ ? 0 : Qt::TextShowMnemonic;
    return flags;
}

QSize CStaticTextWithIcon::sizeHint() const {
    // Measured within a 2000 x 2000 box with the same flags as painting, so a wrapped text breaks
    // at 2000 pixels.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), TextFlags(), text());
    const int iconWidth = icon_.isNull() ? 0 : icon_.width() + kGap;
    const QMargins margins = contentsMargins();
    return QSize(bounds.width() + iconWidth + margins.left() + margins.right(),
                 std::max(bounds.height(), icon_.height()) + margins.top() + margins.bottom());
}

QSize CStaticTextWithIcon::minimumSizeHint() const {
    const int iconWidth = icon_.isNull() ? 0 : icon_.width() + kGap;
    // The width leaves out the text, so a layout may shrink the control down to the icon; the
    // height stays at least one text line.
    return QSize(iconWidth, std::max(fontMetrics().height(), icon_.height()));
}

void CStaticTextWithIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!icon_.isNull()) painter.drawPixmap(IconRect().topLeft(), icon_);
    const QRect area = TextRect();
    QString shown = text();
    // Elided to the width left after the icon and the gap.
    if (ellipsis_ != Qt::ElideNone) shown = fontMetrics().elidedText(shown, ellipsis_, area.width(), TextFlags());
    style()->drawItemText(&painter, area, TextFlags(), palette(), isEnabled(), shown, foregroundRole());
}

} // namespace platform
