/*
 * Moves and resizes a window's controls when the window is resized, relative to their geometry at
 * Activate time. Entries are recorded by control id. Activate resolves them to widgets, records
 * each one's initial geometry and each group's bounding rectangle, fixes the window's minimum size
 * and installs an event filter. Each resize event then runs Apply, which places every control on
 * both axes with Place. Activate needs the controls to exist and be laid out at the starting size.
 */
#include "platform/ui/resize_map.h"

#include "platform/ui/control_id.h"

#include <QEvent>
#include <QResizeEvent>

namespace platform {

namespace {

struct Span {
    int start;
    int length;
};

// One axis of one control: `delta` is the window's growth along the axis; `group` the group's
// initial span when the control belongs to one.
Span Place(Span control, unsigned flags, unsigned stretch, unsigned move, unsigned center, int delta,
           const Span* group) {
    // Inside a group, positions scale with the group's span. For group start 0, length 100 and
    // delta 50, the scale is 1.5. A control at 40 with length 20 ends at 90; stretched it starts
    // at 60 (length 30), moved it starts at 70 (length 20).
    if (group && group->length > 0 && (flags & (stretch | move))) {
        const double scale = static_cast<double>(group->length + delta) / group->length;
        // Adding 0.5 before truncating rounds to nearest for non-negative values.
        const int end = group->start + static_cast<int>((control.start + control.length - group->start) * scale + 0.5);
        if (flags & stretch) {
            const int start = group->start + static_cast<int>((control.start - group->start) * scale + 0.5);
            return {start, end - start};
        }
        // A moved grouped control keeps its length and puts its far edge on the scaled end.
        return {end - control.length, control.length};
    }
    // Outside a group, stretch takes precedence over move, and move over center. Centering shifts
    // by half the delta with integer division: a delta of 5 shifts by 2.
    if (flags & stretch) control.length += delta;
    else if (flags & move) control.start += delta;
    else if (flags & center) control.start += delta / 2;
    return control;
}

} // namespace

ResizeMap::ResizeMap(QWidget* window) : QObject(window), window_(window) {}

ResizeMap& ResizeMap::Add(int controlId, unsigned flags) {
    // The control pointer and initial geometry are filled in by Activate; group -1 means the
    // control is in no group.
    items_.push_back(Item{nullptr, controlId, flags, -1, {}});
    return *this;
}

ResizeMap& ResizeMap::AddGroup(std::initializer_list<ResizeEntry> entries) {
    // Each AddGroup call opens a new group index, which sizes groups_ in Activate.
    const int group = nextGroup_++;
    for (const ResizeEntry& entry : entries) items_.push_back(Item{nullptr, entry.controlId, entry.flags, group, {}});
    return *this;
}

void ResizeMap::Activate() {
    initialSize_ = window_->size();
    // The minimum size is the recorded size, so user resizing cannot shrink the window below the
    // layout the geometry was taken from.
    window_->setMinimumSize(initialSize_);
    groups_.assign(static_cast<std::size_t>(nextGroup_), QRect());
    // Ids that match no control are dropped here, so Apply only sees resolved controls.
    std::erase_if(items_, [this](Item& item) {
        item.control = FindControl(window_, item.controlId);
        if (!item.control) return true;
        item.initial = item.control->geometry();
        if (item.group >= 0) {
            QRect& bounds = groups_[static_cast<std::size_t>(item.group)];
            // A fresh QRect is null, so the first member sets the group's bounds and later members
            // are united into them.
            bounds = bounds.isNull() ? item.initial : bounds.united(item.initial);
        }
        return false;
    });
    // active_ keeps a repeated Activate from installing the filter twice; repeating it only
    // re-records the geometry.
    if (!active_) window_->installEventFilter(this);
    active_ = true;
}

void ResizeMap::Apply(const QSize& size) {
    const int dx = size.width() - initialSize_.width();
    const int dy = size.height() - initialSize_.height();
    // Updates are off while controls move, so the window repaints once at the end rather than once
    // per control.
    window_->setUpdatesEnabled(false);
    for (const Item& item : items_) {
        const QRect* group = item.group >= 0 ? &groups_[static_cast<std::size_t>(item.group)] : nullptr;
        const Span groupX{group ? group->x() : 0, group ? group->width() : 0};
        const Span groupY{group ? group->y() : 0, group ? group->height() : 0};
        const Span x = Place({item.initial.x(), item.initial.width()}, item.flags, kStretchX, kMoveX, kCenterX, dx,
                             group ? &groupX : nullptr);
        const Span y = Place({item.initial.y(), item.initial.height()}, item.flags, kStretchY, kMoveY, kCenterY, dy,
                             group ? &groupY : nullptr);
        // Lengths are clamped at zero, so a control that shrinks past nothing never gets a
        // negative size.
        item.control->setGeometry(x.start, y.start, std::max(0, x.length), std::max(0, y.length));
        if (item.flags & kRepaint) item.control->update();
    }
    window_->setUpdatesEnabled(true);
    window_->update();
}

bool ResizeMap::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize && active_) {
        Apply(static_cast<QResizeEvent*>(event)->size());
    }
    // Returning false lets the resize event still reach the window.
    return false;
}

} // namespace platform
