#pragma once

// The 19 pictures shared by the scope image list and every result image list: indices 0 and 1
// hold icon 202, 2 to 9 icons 203 to 210, 10 to 18 icons 212 to 220.

#include "platform/mmc/mmc.h"

#include <cstdint>

/// The icon resource shown at `index` (0 to 18); 0 for another index.
std::uint32_t NodeImageIcon(int index);

/// Sets the 19 pictures in `images`. E_POINTER for null; the image list's error otherwise.
HRESULT AddNodeImages(IImageList* images);
