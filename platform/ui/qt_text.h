#pragma once

// Crossing between the program's UTF-8 strings and window handles and Qt's types.

#include "platform/base/presenter.h"

#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

namespace platform {

inline QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQString(const QString& text) { return text.toStdString(); }

/// The widget behind a window handle of the Qt host (null stays null).
inline QWidget* AsWidget(WindowHandle handle) { return static_cast<QWidget*>(handle); }
inline WindowHandle AsHandle(QWidget* widget) { return widget; }

} // namespace platform
