/*
 * Decodes a referenced picture into a QIcon once and keeps it in a map, so later requests for the
 * same buffer, cell, size and mask return the stored icon.
 */
#include "console/image_cache.h"

#include <QBitmap>
#include <QImage>
#include <QPixmap>

namespace console {

QIcon ImageCache::Icon(const platform::ImageRef& image) {
    if (!image.data || image.data->empty()) return {};
    // The key holds the buffer's address, not its bytes.
    const auto key = std::make_tuple(static_cast<const void*>(image.data.get()), image.cell, image.width, image.height,
                                     image.masked, image.mask);
    if (auto found = icons_.find(key); found != icons_.end()) return found->second;
    QImage picture = QImage::fromData(image.data->data(), static_cast<int>(image.data->size()));
    QIcon icon;
    if (!picture.isNull()) {
        if (image.cell >= 0) {
            // Cells sit side by side along the top edge: cell 3 of 16-pixel cells starts at x 48,
            // and a cell past the strip's edge gives a null icon.
            const int x = image.cell * image.width;
            if (x + image.width <= picture.width() && image.height <= picture.height())
                picture = picture.copy(x, 0, image.width, image.height);
            else
                picture = QImage();
        }
        if (!picture.isNull()) {
            QPixmap pixmap = QPixmap::fromImage(picture);
            if (image.masked) {
                // The mask value keeps red in its low byte, then green, then blue.
                const QColor colour(image.mask & 0xFF, (image.mask >> 8) & 0xFF, (image.mask >> 16) & 0xFF);
                pixmap.setMask(QBitmap::fromImage(picture.createMaskFromColor(colour.rgb(), Qt::MaskInColor)));
            }
            icon = QIcon(pixmap);
        }
    }
    // Null icons are stored too, so a picture that fails to decode is not decoded again.
    icons_[key] = icon;
    return icon;
}

} // namespace console
