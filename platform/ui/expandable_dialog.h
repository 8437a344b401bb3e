#pragma once

// A dialog with an optional part that a toggle button shows and hides ("&Details"). The dialog
// creates a CExpandableDialog once its controls exist (it belongs to the dialog):
//   expandable_ = new CExpandableDialog(this, 1093, {1094, 1090});
// It starts expanded (everything shown); a dialog usually calls Expand(false) in OnInitDialog so
// that it opens collapsed.

#include <QObject>
#include <QWidget>

#include <vector>

namespace platform {

class CExpandableDialog final : public QObject {
public:
    /// `window` is the dialog, which owns the object (its controls must exist); clicking the
    /// button with id `toggleId` calls Expand(!IsExpanded()); `partIds` are the ids of the
    /// optional part's controls.
    CExpandableDialog(QWidget* window, int toggleId, std::vector<int> partIds);

    /// Shows or hides the optional part. Collapsing shrinks the window by the part's vertical
    /// extent and remembers the full height; expanding gives that height back. Width and position
    /// stay; asking for the current state changes nothing.
    void Expand(bool expand);
    bool IsExpanded() const { return expanded_; }
    int ToggleId() const { return toggleId_; }

private:
    std::vector<QWidget*> Part() const;

    QWidget* window_;
    int toggleId_;
    std::vector<int> partIds_;
    bool expanded_ = true;
    int fullHeight_ = 0;
};

} // namespace platform
