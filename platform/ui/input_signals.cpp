/*
 * Connects a handler to the change signal of a widget's kind. The kinds are tried in order with
 * qobject_cast, and the function reports whether any of them matched.
 */
#include "platform/ui/input_signals.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

namespace platform {

bool OnInputChanged(QWidget* input, QObject* context, std::function<void()> handler) {
    // Takes and ignores whatever arguments a signal carries, so one lambda fits every signal
    // below.
    auto call = [handler = std::move(handler)](auto&&...) { handler(); };
    if (auto* edit = qobject_cast<QLineEdit*>(input)) {
        QObject::connect(edit, &QLineEdit::textChanged, context, call);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(input)) {
        QObject::connect(plain, &QPlainTextEdit::textChanged, context, call);
    } else if (auto* rich = qobject_cast<QTextEdit*>(input)) {
        QObject::connect(rich, &QTextEdit::textChanged, context, call);
    } else if (auto* combo = qobject_cast<QComboBox*>(input)) {
        // An editable combo reports typed text; a fixed one reports only index changes.
        if (combo->isEditable()) QObject::connect(combo, &QComboBox::currentTextChanged, context, call);
        else QObject::connect(combo, &QComboBox::currentIndexChanged, context, call);
    } else if (auto* button = qobject_cast<QAbstractButton*>(input)) {
        // toggled fires only for checkable buttons, so a plain push button never calls the
        // handler.
        QObject::connect(button, &QAbstractButton::toggled, context, call);
    } else if (auto* spin = qobject_cast<QSpinBox*>(input)) {
        QObject::connect(spin, &QSpinBox::valueChanged, context, call);
    } else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(input)) {
        QObject::connect(dateTime, &QDateTimeEdit::dateTimeChanged, context, call);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(input)) {
        // A view without a selection model connects nothing; the connection follows only the
        // selection model present at this call.
        if (!view->selectionModel()) return false;
        QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, context, call);
        // Both signals are connected, so one click that changes both the current index and the
        // selection calls the handler twice.
        QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, context, call);
    } else {
        return false;
    }
    return true;
}

} // namespace platform
