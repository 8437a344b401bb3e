/*
 * Answers the console's about queries for the snap-in from the module's resources: text comes from
 * the string table, the version from kSnapinVersion, and the icon and folder pictures come back as
 * encoded bytes. Each getter returns E_FAIL when its resource cannot be found or read.
 */
#include "manager/snapin/snapin_about.h"

#include "manager/resources/menu_resources.h"
#include "manager/resources/resources.h"
#include "platform/base/string_table.h"

#include <QBuffer>
#include <QImage>

namespace {
constexpr std::uint32_t IDS_SNAPIN_DESCRIPTION = 104;
constexpr std::uint32_t IDS_SNAPIN_PROVIDER = 105;
constexpr std::uint32_t IDI_SNAPIN = 202;
constexpr std::uint32_t IDB_STATIC_FOLDER_SMALL = 101;
constexpr std::uint32_t IDB_STATIC_FOLDER_LARGE = 102;

HRESULT Text(std::uint32_t id, std::string& text) {
    // The table is registered before the lookup so that even the first query finds it; on E_FAIL
    // `text` is left as it was.
    manager_resources::EnsureStringsRegistered();
    const auto found = platform::FindString(id);
    if (!found) return E_FAIL;
    text = *found;
    return S_OK;
}

/// The first 16x16 cell of a picture strip, encoded as PNG; empty when it cannot be read.
std::vector<std::uint8_t> FirstCell(const std::vector<std::uint8_t>& strip) {
    QImage picture;
    if (!picture.loadFromData(strip.data(), static_cast<int>(strip.size()))) return {};
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    // Only the top-left 16x16 pixels are kept, so a strip of several small pictures yields its
    // first one; a failed load or save gives an empty vector.
    if (!picture.copy(0, 0, 16, 16).save(&buffer, "PNG")) return {};
    return {encoded.begin(), encoded.end()};
}
} // namespace

HRESULT CMMCExtensionAbout::GetSnapinDescription(std::string& description) {
    return Text(IDS_SNAPIN_DESCRIPTION, description);
}

HRESULT CMMCExtensionAbout::GetProvider(std::string& provider) { return Text(IDS_SNAPIN_PROVIDER, provider); }

HRESULT CMMCExtensionAbout::GetSnapinVersion(std::string& version) {
    version = kSnapinVersion;
    return S_OK;
}

HRESULT CMMCExtensionAbout::GetSnapinImage(std::vector<std::uint8_t>& icon) {
    icon = manager_resources::LoadIconResource(IDI_SNAPIN);
    return icon.empty() ? E_FAIL : S_OK;
}

HRESULT CMMCExtensionAbout::GetStaticFolderImage(std::vector<std::uint8_t>& smallImage,
                                                 std::vector<std::uint8_t>& smallOpenImage,
                                                 std::vector<std::uint8_t>& largeImage, COLORREF* mask) {
    // A null mask is rejected before any picture is loaded, so all three outputs stay untouched.
    if (!mask) return E_POINTER;
    smallImage = FirstCell(manager_resources::LoadBitmapResource(IDB_STATIC_FOLDER_SMALL));
    // The open folder uses the same picture as the closed one.
    smallOpenImage = smallImage;
    largeImage = manager_resources::LoadBitmapResource(IDB_STATIC_FOLDER_LARGE);
    *mask = kStaticFolderMask;
    // The pictures and the mask are assigned even when E_FAIL is returned.
    return smallImage.empty() || largeImage.empty() ? E_FAIL : S_OK;
}
