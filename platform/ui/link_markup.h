#pragma once

// Texts with links, turned into the HTML that Qt's rich-text widgets show. Everything outside a
// link tag is escaped, so a text can never inject markup; blanks, tabs and line breaks are kept.

#include <QString>

#include <string_view>
#include <vector>

namespace platform {

/// A piece of a text with link tags: plain text, or a link with its label and target.
struct LinkSegment {
    QString text;
    QString target; // empty for plain text
    bool isLink = false;
};

/// Splits a text with link tags: <a href="address">label</a>, or <a>label</a> as in a link
/// control (whose target then is "#" and the link's index, counted from 0). Tag names and
/// attribute names ignore case; an unterminated tag stays text.
std::vector<LinkSegment> ParseLinkText(std::string_view text);

/// The HTML of a text with link tags (ParseLinkText).
QString LinkTextToHtml(std::string_view text);

/// A plain text; with `detectLinks`, every address in it (a scheme such as http:, https:, ftp:,
/// file:, mailto: or svn:, or a name starting with "www.") becomes a link whose target is the
/// address text itself. Punctuation that ends a sentence is not taken into an address.
QString PlainTextToHtml(std::string_view text, bool detectLinks);

} // namespace platform
