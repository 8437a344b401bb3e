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
    const std::vector<std::uint8_t> data = manager_resources::LoadBitmapResource(101);
    QImage strip;
    if (index < 0 || !strip.loadFromData(data.data(), static_cast<int>(data.size()))) return {};
    if ((index + 1) * kCellWidth > strip.width()) return {};
    QPixmap cell = QPixmap::fromImage(strip.copy(index * kCellWidth, 0, kCellWidth, strip.height()));
    cell.setMask(cell.createMaskFromColor(kTransparent));
    return QIcon(cell);
}
