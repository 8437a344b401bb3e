#pragma once

// Dialog units: the font-relative measure of dialog templates. A horizontal unit is a quarter of
// the font's average character width, a vertical unit an eighth of its height.

#include <QFont>
#include <QRect>
#include <QWidget>

namespace platform {

/// Pixels of a rectangle given in dialog units of `font`.
QRect DialogUnitsToPixels(const QFont& font, const QRect& units);

/// Places `control` at (x, y) with size (cx, cy) in dialog units of its parent's font.
void PlaceInDialogUnits(QWidget* control, int x, int y, int cx, int cy);

/// Resizes `window` to a client size given in dialog units of its own font.
void ResizeInDialogUnits(QWidget* window, int cx, int cy);

} // namespace platform
