#pragma once

// Opening an address in the default browser (help links, links in summaries and task dialogs).
// Tests install their own opener so nothing is started.

#include <functional>
#include <string>

namespace platform {

/// Opens `address`; answers whether it could be handed to a handler.
using UrlOpener = std::function<bool(const std::string& address)>;

/// Installs the process's opener; an empty function restores the default (the desktop's handler).
void SetUrlOpener(UrlOpener opener);

/// Opens `address` (an address without a scheme, such as "www.example.com", is read as http).
bool OpenUrl(const std::string& address);

} // namespace platform
