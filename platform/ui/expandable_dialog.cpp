/*
 * Shows and hides a group of a dialog's controls and shrinks or grows the dialog to match. The
 * constructor wires the toggle button to Expand. Expand looks the controls up afresh on each call,
 * measures their vertical span before hiding them, and keeps the full height in fullHeight_ so
 * that the next expansion restores it.
 */
#include "platform/ui/expandable_dialog.h"

#include "platform/ui/control_id.h"
#include "platform/ui/window_helpers.h"

#include <QAbstractButton>
#include <QLayout>

#include <algorithm>
#include <climits>

namespace platform {

namespace {

// Makes the geometry of the window's controls final before it is first shown.
void SettleGeometry(QWidget* window) {
    // A window that was never shown or resized gets its preferred size first, so the measurements
    // are not taken on a default-sized window.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    if (QLayout* layout = window->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

} // namespace

CExpandableDialog::CExpandableDialog(QWidget* window, int toggleId, std::vector<int> partIds)
    : QObject(window), window_(window), toggleId_(toggleId), partIds_(std::move(partIds)) {
    if (auto* toggle = FindControl<QAbstractButton>(window, toggleId)) {
        // Without a button of that id, only explicit Expand calls change the state.
        connect(toggle, &QAbstractButton::clicked, this, [this] { Expand(!expanded_); });
    }
}

std::vector<QWidget*> CExpandableDialog::Part() const {
    std::vector<QWidget*> part;
    for (const int id : partIds_) {
        // Ids with no matching control are skipped.
        if (QWidget* control = FindControl(window_, id)) part.push_back(control);
    }
    return part;
}

void CExpandableDialog::Expand(bool expand) {
    if (expand == expanded_) return;
    const std::vector<QWidget*> part = Part();
    SettleGeometry(window_);
    int extent = 0;
    if (!expand) {
        int top = INT_MAX;
        int bottom = INT_MIN;
        // The span runs from the highest top to the lowest bottom, gaps included: controls at y
        // 200..220 and 230..260 give an extent of 60.
        for (const QWidget* control : part) {
            const QPoint origin = control->mapToGlobal(QPoint(0, 0));
            top = std::min(top, origin.y());
            bottom = std::max(bottom, origin.y() + control->height());
        }
        if (!part.empty()) extent = bottom - top;
    }
    for (QWidget* control : part) {
        if (expand) ShowNoActivate(control, true);
        else control->hide();
    }
    // Re-laying out after the visibility change lets the layout drop the hidden controls before
    // the window is resized.
    if (QLayout* layout = window_->layout()) {
        layout->invalidate();
        layout->activate();
    }
    if (!expand) {
        // Recorded just before shrinking, so expanding restores the height the window had when it
        // was last collapsed.
        fullHeight_ = window_->height();
        window_->resize(window_->width(), fullHeight_ - extent);
    } else {
        window_->resize(window_->width(), fullHeight_);
    }
    expanded_ = expand;
}

} // namespace platform
