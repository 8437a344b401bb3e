#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace platform {

/// Calls `handler` whenever the user-visible value of `input` changes: the text of a line edit,
/// multi-line edit or combo box, the check state of a button, the value of a spin box or date/time
/// edit, the current row or selection of an item view. The connection lives as long as `input`
/// and `context` both do. Returns false for a widget of another kind (nothing connected).
bool OnInputChanged(QWidget* input, QObject* context, std::function<void()> handler);

} // namespace platform
