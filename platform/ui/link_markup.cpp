/*
 * Turns link-tagged or plain text into HTML for Qt's rich-text widgets. ParseLinkText splits the
 * text into plain and link segments with a regular expression, and LinkTextToHtml escapes and
 * rebuilds them. PlainTextToHtml finds bare addresses instead. Every result is wrapped in a
 * pre-wrap span so runs of blanks survive, and line breaks become <br>.
 */
#include "platform/ui/link_markup.h"

#include "platform/ui/qt_text.h"

#include <QRegularExpression>

namespace platform {

namespace {

const QString kOpen = QStringLiteral("<span style=\"white-space: pre-wrap\">");
const QString kClose = QStringLiteral("</span>");

QString Escaped(const QString& text) {
    QString html = text.toHtmlEscaped();
    // CRLF is folded first so that it yields one <br>, not two.
    html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    html.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

QString Anchor(const QString& target, const QString& label) {
    // The target is escaped too, so a quote in an href cannot end the attribute.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), Escaped(label));
}

// Reads the href attribute of the attributes text of an opening tag; empty when there is none.
QString HrefOf(const QString& attributes) {
    static const QRegularExpression href(QStringLiteral("\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = href.match(attributes);
    if (!match.hasMatch()) return {};
    // Group 1 holds a double-quoted value, group 2 a single-quoted one; isNull tells which
    // alternative matched, since a matched empty value is empty but not null.
    return match.captured(1).isNull() ? match.captured(2) : match.captured(1);
}

} // namespace

std::vector<LinkSegment> ParseLinkText(std::string_view utf8) {
    // The lazy .*? ends a link at the first closing tag, so tags do not nest, and
    // DotMatchesEverything lets labels span lines; an opening tag with no closing tag never
    // matches and stays text.
    static const QRegularExpression tag(QStringLiteral("<a(\\s[^>]*)?>(.*?)</a\\s*>"),
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
    const QString text = ToQString(utf8);
    std::vector<LinkSegment> segments;
    qsizetype pos = 0;
    int index = 0;
    auto it = tag.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.capturedStart() > pos) segments.push_back({text.mid(pos, match.capturedStart() - pos), {}, false});
        QString target = HrefOf(match.captured(1));
        // The index counts every link, with or without an href: in "<a href='x'>a</a> <a>b</a>"
        // the second target is "#1".
        if (target.isEmpty()) target = QStringLiteral("#%1").arg(index);
        segments.push_back({match.captured(2), target, true});
        pos = match.capturedEnd();
        ++index;
    }
    if (pos < text.size()) segments.push_back({text.mid(pos), {}, false});
    return segments;
}

QString LinkTextToHtml(std::string_view utf8) {
    QString html = kOpen;
    for (const LinkSegment& segment : ParseLinkText(utf8)) {
        html += segment.isLink ? Anchor(segment.target, segment.text) : Escaped(segment.text);
    }
    return html + kClose;
}

QString PlainTextToHtml(std::string_view utf8, bool detectLinks) {
    const QString text = ToQString(utf8);
    if (!detectLinks) return kOpen + Escaped(text) + kClose;
    // The lookbehind rejects a start right after a word character, '@' or '.', so no address
    // begins inside a word or an e-mail address.
    static const QRegularExpression address(
        QStringLiteral("(?<![\\w@.])(?:(?:https?|ftp|file|mailto|news|nntp|telnet|svn|svn\\+ssh):[^\\s<>\"]+|"
                       "www\\.[^\\s<>\"]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString html = kOpen;
    qsizetype pos = 0;
    auto it = address.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        QString link = match.captured();
        while (!link.isEmpty() && QStringLiteral(".,;:!?)]}'").contains(link.back())) link.chop(1);
        const qsizetype end = match.capturedStart() + link.size();
        // A bare scheme ("http:") is no address.
        if (link.endsWith(QLatin1Char(':')) || link.size() < 5) continue;
        html += Escaped(text.mid(pos, match.capturedStart() - pos));
        html += Anchor(link, link);
        // The stripped punctuation lies past end and is emitted as plain text.
        pos = end;
    }
    html += Escaped(text.mid(pos));
    return html + kClose;
}

} // namespace platform
