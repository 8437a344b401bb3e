#pragma once

// The resize behaviour of a dialog or page whose controls are placed at fixed positions: each
// listed control stretches or moves with the window by the difference between the window's
// current and initial size. The initial size is also the window's minimum size. Controls in a
// group share the extra space in proportion to their initial sizes and positions within the
// group's bounds.
//
//   resize_ = new ResizeMap(this);
//   resize_->Add(1040, kStretchX | kStretchY).Add(1044, kMoveY).Add(1007, kMoveY);
//   resize_->Activate();   // once the controls have their initial places

#include <QObject>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace platform {

enum ResizeFlag : unsigned {
    kStretchX = 0x01, // the width follows the window's width
    kStretchY = 0x02, // the height follows the window's height
    kMoveX = 0x04,    // keeps its distance to the right edge
    kMoveY = 0x08,    // keeps its distance to the bottom edge
    kCenterX = 0x10,  // moves by half the width change
    kCenterY = 0x20,  // moves by half the height change
    kRepaint = 0x40,  // repainted after each resize
};

struct ResizeEntry {
    int controlId;
    unsigned flags;
};

class ResizeMap final : public QObject {
public:
    /// The map belongs to `window`.
    explicit ResizeMap(QWidget* window);

    ResizeMap& Add(int controlId, unsigned flags);
    ResizeMap& AddGroup(std::initializer_list<ResizeEntry> entries);

    /// Remembers the window's size as initial and minimum size and the controls' places; from
    /// then on every resize moves and stretches the listed controls. Controls that do not exist
    /// are left out.
    void Activate();
    /// Places the controls for a window of size `size` (what a resize does).
    void Apply(const QSize& size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QWidget* control = nullptr;
        int controlId = 0;
        unsigned flags = 0;
        int group = -1;
        QRect initial;
    };
    QWidget* window_;
    std::vector<Item> items_;
    std::vector<QRect> groups_;
    int nextGroup_ = 0;
    QSize initialSize_;
    bool active_ = false;
};

} // namespace platform
