#pragma once

// Controls are addressed by the numeric ids of their dialog templates. A control's id is kept as
// its object name (the id in decimal), so tests and pages find controls by the same numbers.

#include <QAbstractButton>
#include <QObject>
#include <QWidget>

namespace platform {

/// Gives `control` the id `id` and returns it, for use at construction:
/// `auto* edit = WithId(1003, new QLineEdit(this));`
template <class T>
T* WithId(int id, T* control) {
    control->setObjectName(QString::number(id));
    return control;
}

/// The id of a control; 0 when it has none.
int ControlId(const QObject* control);

/// The descendant of `parent` with id `id` and type T; null when there is none.
template <class T = QWidget>
T* FindControl(const QObject* parent, int id) {
    return parent ? parent->findChild<T*>(QString::number(id)) : nullptr;
}

/// Clicks the button with id `id` below `window` the way the user would (nothing happens to a
/// disabled button). Returns false when there is no such button or it is disabled.
bool PressButton(const QObject* window, int id);

} // namespace platform
