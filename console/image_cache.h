#pragma once

// Pictures of image lists and toolbars as Qt icons: decoded once, cut from their strip, with the
// mask colour made transparent.

#include "platform/mmc/headless/headless_console.h"

#include <QIcon>
#include <map>
#include <tuple>

namespace console {

class ImageCache {
public:
    /// The icon of `image`; a null icon when the picture cannot be decoded or the cell lies
    /// outside it.
    QIcon Icon(const platform::ImageRef& image);

private:
    std::map<std::tuple<const void*, int, int, int, bool, COLORREF>, QIcon> icons_;
};

} // namespace console
