#pragma once

// The small pictures of account lists: the cells of bitmap resource 101 (16 pixels wide, the
// colour RGB(0, 128, 128) transparent), in the order of the console's node images.

#include <QIcon>

inline constexpr int kAccountUserImage = 10;
inline constexpr int kAccountGroupImage = 12;

/// The picture at `index` of bitmap 101; a null icon for an index outside the strip.
QIcon AccountImage(int index);
