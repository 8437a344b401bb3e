#pragma once

// Loads the documents of HTML views: "qrc:" URLs and "res://MODULE/NAME" (the Qt resource
// ":/res/NAME" a loaded module compiled in), and "file:" URLs. Documents over 16 MiB are refused.

#include <string>

namespace console {

/// Fits platform::HtmlLoader: false when the address is of another kind or cannot be read.
bool LoadHtmlAddress(const std::string& url, std::string& html, std::string& baseUrl);

} // namespace console
