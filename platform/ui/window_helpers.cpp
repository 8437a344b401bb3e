/*
 * Reads and writes the text of common Qt controls through one pair of functions, picking the
 * property by the control's class. The other helpers build on them for insert expansion, and cover
 * focus, geometry and label pairing.
 */
#include "platform/ui/window_helpers.h"

#include "platform/ui/qt_text.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace platform {

QFont MakeBoldFont(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

// The first matching class decides. QPlainTextEdit is checked separately because it does not
// derive from QTextEdit, and a widget of no listed class answers its window title.
QString WindowText(const QWidget* window) {
    if (!window) return {};
    if (const auto* label = qobject_cast<const QLabel*>(window)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(window)) return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(window)) return edit->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(window)) return plain->toPlainText();
    if (const auto* rich = qobject_cast<const QTextEdit*>(window)) return rich->toPlainText();
    if (const auto* group = qobject_cast<const QGroupBox*>(window)) return group->title();
    if (const auto* combo = qobject_cast<const QComboBox*>(window)) return combo->currentText();
    return window->windowTitle();
}

void SetWindowText(QWidget* window, const QString& text) {
    if (!window) return;
    if (auto* label = qobject_cast<QLabel*>(window)) label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(window)) button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(window)) edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(window)) plain->setPlainText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(window)) rich->setPlainText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(window)) group->setTitle(text);
    else if (auto* combo = qobject_cast<QComboBox*>(window); combo && combo->isEditable()) combo->setEditText(text);
    else window->setWindowTitle(text);
}

HRESULT ExpandWindowText(QWidget* window, std::span<const InsertArg> inserts) {
    // The current text serves as the template for its own expansion.
    const std::string text = FromQString(WindowText(window));
    if (text.empty()) return S_OK;
    return SetWindowTextFormatted(window, text, inserts);
}

HRESULT SetWindowTextFormatted(QWidget* window, std::string_view templateText, std::span<const InsertArg> inserts) {
    const auto expanded = ExpandInserts(templateText, inserts);
    // On failure the text is left as it was.
    if (!expanded) return E_OUTOFMEMORY;
    SetWindowText(window, ToQString(*expanded));
    return S_OK;
}

void ShowNoActivate(QWidget* window, bool show) {
    if (!window) return;
    if (show) {
        // The attribute is set before show() and stays set, so later shows of this window do not
        // activate it either.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
    } else {
        window->hide();
    }
}

void FocusControl(QWidget* dialog, QWidget* control) {
    // Does nothing when the control is missing, or when a dialog is given and the control is
    // neither the dialog nor inside it.
    if (!control || (dialog && control != dialog && !dialog->isAncestorOf(control))) return;
    control->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

void ShiftEdges(QWidget* window, int left, int top, int right, int bottom, bool repaint) {
    if (!window) return;
    // Example: a geometry of (10, 10, 100 x 50) shifted with right 20 becomes (10, 10, 120 x 50).
    window->setGeometry(window->geometry().adjusted(left, top, right, bottom));
    if (repaint) window->update();
}

QWidget* LabelOf(const QWidget* control) {
    const QWidget* parent = control ? control->parentWidget() : nullptr;
    if (!parent) return nullptr;
    // A buddy link wins over position.
    for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == control) return label;
    }
    QWidget* before = nullptr;
    // Keeps the last widget listed before the control in children().
    for (QObject* sibling : parent->children()) {
        if (sibling == control) break;
        if (sibling->isWidgetType()) before = static_cast<QWidget*>(sibling);
    }
    auto* label = qobject_cast<QLabel*>(before);
    // A label that is another control's buddy is not taken.
    return label && (!label->buddy() || label->buddy() == control) ? label : nullptr;
}

void EnableWithLabel(QWidget* window, bool enable) {
    if (!window) return;
    window->setEnabled(enable);
    if (QWidget* label = LabelOf(window)) label->setEnabled(enable);
}

QString ComboText(const QComboBox* combo) {
    if (!combo) return {};
    if (combo->isEditable()) return combo->currentText();
    const int index = combo->currentIndex();
    // A combo box without a current item has index -1 and gives an empty text.
    return index >= 0 ? combo->itemText(index) : QString();
}

bool IsChecked(const QAbstractButton* button) {
    // A tri-state box answers true only when fully checked; a null button answers false.
    if (const auto* box = qobject_cast<const QCheckBox*>(button)) return box->checkState() == Qt::Checked;
    return button && button->isChecked();
}

} // namespace platform
