/*
 * A QLabel that paints a system icon at its top-left corner and reserves a left margin so the text
 * starts beside it. SetIcon maps the kind and size codes, loads the pixmap and normalises it, then
 * resets the margin and asks for relayout and repaint. paintEvent draws the stored pixmap over the
 * label's own painting.
 */
#include "platform/ui/frame_icon.h"

#include "platform/ui/system_icons.h"

#include <QPainter>

namespace platform {

namespace {

SystemIcon KindOf(int kind) {
    switch (kind) {
    case 1: return SystemIcon::Application;
    case 2: return SystemIcon::Error;
    case 3: return SystemIcon::Question;
    case 4: return SystemIcon::Warning;
    case 5: return SystemIcon::Information;
    default: return SystemIcon::None;
    }
}

int PixelsOf(int size) {
    switch (size) {
    case 0: return 16;
    case 1: return 32;
    case 2: return 64;
    case 3: return 128;
    default: return 0;
    }
}

} // namespace

CFrameIcon::CFrameIcon(QWidget* parent) : QLabel(parent) {}

CFrameIcon::CFrameIcon(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void CFrameIcon::SetIcon(int kind, int size) {
    // Cleared first, so an unknown kind or size, or a failed load, leaves no icon and a zero
    // margin.
    icon_ = QPixmap();
    const int pixels = PixelsOf(size);
    const QIcon icon = LoadSystemIcon(KindOf(kind));
    if (pixels > 0 && !icon.isNull()) {
        icon_ = icon.pixmap(QSize(pixels, pixels));
        if (!icon_.isNull() && icon_.size() != QSize(pixels, pixels)) {
            // The icon may return another size than asked for; scaling forces exactly pixels by
            // pixels.
            icon_ = icon_.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        // A ratio of 1 makes the pixmap draw at its pixel size in logical coordinates.
        icon_.setDevicePixelRatio(1.0);
    }
    const int width = icon_.isNull() ? 0 : icon_.width();
    // A 32-pixel icon gives a left margin of 32 + 8 = 40.
    setContentsMargins(width + width / 4, 0, 0, 0);
    updateGeometry();
    update();
}

void CFrameIcon::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (icon_.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, icon_);
}

} // namespace platform
