/*
 * Turns an HTML view's address into a file path, reads that file whole and reports the base URL
 * for its relative links. Any address that is of another kind, unreadable or too large yields
 * false, and the outputs are assigned only on success.
 */
#include "console/html_loader.h"

#include <QFile>
#include <QUrl>

namespace console {

namespace {
constexpr qint64 kMaxDocument = 16 * 1024 * 1024;
}

bool LoadHtmlAddress(const std::string& url, std::string& html, std::string& baseUrl) {
    const QString address = QString::fromStdString(url);
    QString path;
    QString base = address;
    if (address.startsWith(QLatin1String("res://"), Qt::CaseInsensitive)) {
        const QString name = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.isEmpty() || name.contains(QLatin1String(".."))) return false;
        path = QStringLiteral(":/res/") + name;
        base = QStringLiteral("qrc:/res/") + name;
    } else if (address.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive)) {
        path = QLatin1Char(':') + QUrl(address).path();
    } else if (address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        path = QUrl(address).toLocalFile();
    } else {
        return false;
    }
    if (path.isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDocument) return false;
    // Reading one byte past the limit catches a file that grew after the size check.
    const QByteArray bytes = file.read(kMaxDocument + 1);
    if (bytes.size() > kMaxDocument) return false;
    html.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    baseUrl = base.toStdString();
    return true;
}

} // namespace console
