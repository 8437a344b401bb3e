/*
 * Adds Ctrl+A select-all to Qt edit widgets through an event filter. Attach checks the widget's
 * kind and installs a SelectAllFilter parented to the edit, and CExtendedEdit attaches one to
 * itself. The filter claims the shortcut on ShortcutOverride, then selects on the KeyPress that
 * follows.
 */
#include "platform/ui/extended_edit.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace platform {

namespace {

class SelectAllFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
        if (key->key() != Qt::Key_A || held != Qt::ControlModifier) return false;
        event->accept();
        // Claiming the shortcut makes the key press come to the edit instead of a window shortcut.
        if (event->type() == QEvent::ShortcutOverride) return true;
        if (auto* line = qobject_cast<QLineEdit*>(watched)) {
            line->selectAll();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(watched)) {
            plain->selectAll();
            plain->ensureCursorVisible();
        } else if (auto* rich = qobject_cast<QTextEdit*>(watched)) {
            rich->selectAll();
            rich->ensureCursorVisible();
        }
        // Consuming the key press keeps the edit's own Ctrl+A handling from also running.
        return true;
    }
};

} // namespace

CExtendedEdit::CExtendedEdit(QWidget* parent) : QLineEdit(parent) { Attach(this); }

bool CExtendedEdit::Attach(QWidget* edit) {
    if (!qobject_cast<QLineEdit*>(edit) && !qobject_cast<QPlainTextEdit*>(edit) && !qobject_cast<QTextEdit*>(edit)) {
        return false;
    }
    // The filter is parented to the edit and goes with it; each Attach call installs another
    // filter.
    edit->installEventFilter(new SelectAllFilter(edit));
    return true;
}

} // namespace platform
