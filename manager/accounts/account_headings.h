#pragma once

// Account lists grouped under headings ("Groups", "Users", ...): a heading row that cannot be
// chosen, the names under it sorted without regard to case, and a single column that fills the
// list's width.

#include "platform/ui/dialog.h"

#include <QTreeWidget>

#include <string>
#include <vector>

/// A bold heading row at the end of `list`, in the link colour, not selectable.
QTreeWidgetItem* MakeAccountHeading(QTreeWidget* list, const QString& text);
/// Replaces the rows under `heading` by `names` (sorted ignoring case) with picture `image`; the
/// heading is hidden while it has no rows.
void FillAccountHeading(QTreeWidgetItem* heading, std::vector<std::string> names, int image);
/// Widens the only column to the list's client width, at least `minimumWidth`.
void FitAccountColumn(QTreeWidget* list, int minimumWidth);
/// A double-click on a row of `list` selects it and presses OK of `dialog`; headings are ignored.
void ChooseOnDoubleClick(QTreeWidget* list, platform::Dialog& dialog);
