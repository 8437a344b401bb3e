/*
 * Turns the abstract icon kinds into icons of the current application style, and maps a
 * presenter's dialog icons onto those kinds.
 */
#include "platform/ui/system_icons.h"

#include <QApplication>
#include <QStyle>

namespace platform {

QIcon LoadSystemIcon(SystemIcon kind) {
    QStyle* style = QApplication::style();
    // Without a style, every kind gives a null icon.
    if (!style) return {};
    switch (kind) {
    case SystemIcon::Application: {
        // The application's own window icon is preferred; the style's desktop icon is used only
        // when none is set.
        const QIcon own = QApplication::windowIcon();
        return own.isNull() ? style->standardIcon(QStyle::SP_DesktopIcon) : own;
    }
    case SystemIcon::Error: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case SystemIcon::Question: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case SystemIcon::Warning: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case SystemIcon::Information: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case SystemIcon::Shield: return style->standardIcon(QStyle::SP_VistaShield);
    case SystemIcon::None: break;
    }
    return {};
}

SystemIcon SystemIconOf(DialogIcon icon) {
    switch (icon) {
    case DialogIcon::Error: return SystemIcon::Error;
    case DialogIcon::Warning: return SystemIcon::Warning;
    case DialogIcon::Information: return SystemIcon::Information;
    case DialogIcon::Question: return SystemIcon::Question;
    case DialogIcon::Shield: return SystemIcon::Shield;
    // DialogIcon::None maps to SystemIcon::None.
    case DialogIcon::None: break;
    }
    return SystemIcon::None;
}

} // namespace platform
