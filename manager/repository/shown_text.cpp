/*
 * Converts a UTF-8 text to a QString and turns each CR LF pair into one line feed.
 */
#include "manager/repository/shown_text.h"

#include "platform/ui/qt_text.h"

QString ToShownText(const std::string& text) {
    return platform::ToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
