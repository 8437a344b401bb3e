#pragma once

// Taking URLs apart and composing them (see platform/shell/url.h for the accepted form and the
// flags ICU_DECODE and ICU_ESCAPE). Failures raise Win32Exception with an empty context.

#include "platform/shell/url.h"

#include <cstdint>
#include <string>
#include <string_view>

using platform::UrlComponents;

/// The URL's parts; the port is the scheme's default when the URL names none.
UrlComponents CrackUrl(std::string_view url, std::uint32_t flags = 0);

/// The URL of the parts; the port is left out when it is 0 or the scheme's default.
std::string CreateUrl(const UrlComponents& components, std::uint32_t flags = 0);
