#pragma once

// Rules for names and paths typed by the user. Each takes the text as the caller trimmed it and
// says only whether it is acceptable; the message shown belongs to the caller. Texts are UTF-8;
// a text that is not valid UTF-8 is refused wherever the rule looks past ASCII.

#include <string_view>

/// Only ASCII letters, digits, hyphens, periods and underscores. The empty text is accepted.
bool IsStandardHostName(std::string_view text);

/// Only ASCII letters, digits, hyphens, periods and underscores (the C locale's alphanumerics
/// and those three). The empty text is accepted.
bool IsAccountName(std::string_view text);

/// Only Unicode letters, digits and combining marks, hyphens, periods and underscores; neither
/// the first nor the last character is a period. The empty text is accepted.
bool IsRepositoryName(std::string_view text);

/// None of  " / : < > \ |  and no control characters (U+0000 to U+001F, U+007F to U+009F);
/// neither the first nor the last character is a period (so "." and ".." are refused).
/// The empty text is accepted.
bool IsFolderName(std::string_view text);

/// None of  " * / : < > ? \ |  and no control characters (U+0000 to U+001F, U+007F to U+009F);
/// neither the first nor the last character is a period. The empty text is accepted.
bool IsJobName(std::string_view text);

/// A drive path (an ASCII letter, a colon, then a backslash or a slash: "C:\x", "C:/x") or a
/// network path (two backslashes, a server name up to the next backslash that is neither empty
/// nor "?" nor ".", that backslash, and at least one more character: "\\server\share").
/// The empty text is refused.
bool IsAbsolutePath(std::string_view text);

/// A slash followed by one or more ASCII letters, digits, hyphens or underscores ("/svn").
/// The empty text is accepted.
bool IsUrlPrefix(std::string_view text);

/// At least one character, all ASCII letters, digits, hyphens, periods or underscores.
bool IsReplicatorName(std::string_view text);

/// Every character from 32 to 126. The empty text is accepted.
bool IsPrintableAscii(std::string_view text);
