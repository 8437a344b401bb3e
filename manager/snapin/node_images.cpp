/*
 * Maps each of the 19 shared image-list indices to an icon resource and loads the icons in index
 * order into an image list.
 */
#include "manager/snapin/node_images.h"

#include "manager/resources/menu_resources.h"
#include "manager/snapin/node_types.h"

std::uint32_t NodeImageIcon(int index) {
    if (index < 0 || index >= kImageCount) return 0;
    if (index <= 1) return 202;
    // Example: index 5 gives 203 + 3 = 206.
    if (index <= 9) return static_cast<std::uint32_t>(203 + index - 2);
    // Example: index 18 gives 212 + 8 = 220.
    return static_cast<std::uint32_t>(212 + index - 10);
}

HRESULT AddNodeImages(IImageList* images) {
    if (!images) return E_POINTER;
    for (int index = 0; index < kImageCount; ++index) {
        const std::vector<std::uint8_t> icon = manager_resources::LoadIconResource(NodeImageIcon(index));
        // The first failing index stops the loop, and icons already set stay set.
        if (HRESULT hr = images->ImageListSetIcon(icon, index); FAILED(hr)) return hr;
    }
    return S_OK;
}
