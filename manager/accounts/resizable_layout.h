#pragma once

// The frame of the account dialogs: a size in dialog units, OK and Cancel in the lower right
// corner, a size grip, and a resize map in which OK and Cancel keep their distance to that
// corner.

#include "platform/ui/dialog.h"
#include "platform/ui/resize_map.h"

#include <initializer_list>

/// Sizes `dialog` (which already has its OK and Cancel buttons), places the two buttons and makes
/// the controls of `entries` follow the frame. Call once every control has its place.
void LayOutResizable(platform::Dialog& dialog, int width, int height,
                     std::initializer_list<platform::ResizeEntry> entries);
