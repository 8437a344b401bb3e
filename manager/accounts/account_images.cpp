#include "manager/accounts/account_images.h"

#include "manager/resources/menu_resources.h"

#include <QBitmap>
#include <QImage>
#include <QPixmap>

namespace {

constexpr int kCellWidth = 16;
constexpr QRgb kTransparent = qRgb(0, 128, 128);

} // namespace

QIcon AccountImage(int index) {
    // Cut once: lists ask for a picture per row. Pictures are made on the user-interface thread,
    // and they are never destroyed: pixmaps must not outlive the application object.
    static const std::vector<QIcon>& cells = *[] {
        auto* icons = new std::vector<QIcon>;
        const std::vector<std::uint8_t> data = manager_resources::LoadBitmapResource(101);
        QImage strip;
        if (!strip.loadFromData(data.data(), static_cast<int>(data.size()))) return icons;
        for (int left = 0; left + kCellWidth <= strip.width(); left += kCellWidth) {
            QPixmap cell = QPixmap::fromImage(strip.copy(left, 0, kCellWidth, strip.height()));
            cell.setMask(cell.createMaskFromColor(kTransparent));
            icons->emplace_back(cell);
        }
        return icons;
    }();
    if (index < 0 || static_cast<std::size_t>(index) >= cells.size()) return {};
    return cells[static_cast<std::size_t>(index)];
}
