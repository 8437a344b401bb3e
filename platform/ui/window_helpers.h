#pragma once

// Small helpers for dialog code. A "window text" is the label, button, edit or group box text of
// a control, or the title of a window.

#include "platform/base/hresult.h"
#include "platform/base/text_format.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {

/// A copy of `font` with bold weight.
QFont MakeBoldFont(const QFont& font);

QString WindowText(const QWidget* window);
void SetWindowText(QWidget* window, const QString& text);

/// Expands the inserts (%1, %2, %1!d!, ...) of the window's current text with `inserts` and sets
/// the result. An empty text is left alone. E_OUTOFMEMORY when the text cannot be expanded (an
/// insert without argument, a malformed !format!); the text is then unchanged.
HRESULT ExpandWindowText(QWidget* window, std::span<const InsertArg> inserts);
/// Expands `templateText` the same way and sets it as the window's text.
HRESULT SetWindowTextFormatted(QWidget* window, std::string_view templateText, std::span<const InsertArg> inserts);

/// An insert argument from a text or an integer.
inline InsertArg MakeInsert(const std::string& text) { return text; }
inline InsertArg MakeInsert(const char* text) { return std::string(text); }
inline InsertArg MakeInsert(const QString& text) { return text.toStdString(); }
template <class T>
    requires std::is_integral_v<T>
InsertArg MakeInsert(T value) {
    if constexpr (std::is_signed_v<T>) return static_cast<std::int64_t>(value);
    else return static_cast<std::uint64_t>(value);
}

template <class... Args>
HRESULT ExpandWindowText(QWidget* window, const Args&... args) {
    const std::vector<InsertArg> inserts{MakeInsert(args)...};
    return ExpandWindowText(window, std::span<const InsertArg>(inserts));
}

template <class... Args>
HRESULT SetWindowTextFormatted(QWidget* window, std::string_view templateText, const Args&... args) {
    const std::vector<InsertArg> inserts{MakeInsert(args)...};
    return SetWindowTextFormatted(window, templateText, std::span<const InsertArg>(inserts));
}

/// Shows `window` without activating it, or hides it.
void ShowNoActivate(QWidget* window, bool show);

/// Moves the keyboard focus to `control` of `dialog` at once; a line edit gets its text selected,
/// as when the user tabs into it.
void FocusControl(QWidget* dialog, QWidget* control);

/// Moves each edge of `window` by the given amounts, in its parent's coordinates.
void ShiftEdges(QWidget* window, int left, int top, int right, int bottom, bool repaint = true);

/// The label of a control: the QLabel whose buddy it is, else the sibling created just before it
/// when that is a QLabel that is no other control's buddy; null when there is none.
QWidget* LabelOf(const QWidget* control);
/// Enables or disables `window` and its label (LabelOf) together.
void EnableWithLabel(QWidget* window, bool enable);

/// The text of the selected item; for an editable combo box, the edit text.
QString ComboText(const QComboBox* combo);

/// True when the button is checked (a tri-state box only when fully checked).
bool IsChecked(const QAbstractButton* button);

} // namespace platform
