/*
 * Wraps the platform URL routines so that any error code other than ERROR_SUCCESS is raised as a
 * Win32Exception with no context text, and the parsed parts or composed URL are returned instead
 * of a code.
 */
#include "manager/client/url.h"

#include "manager/client/exception.h"

#include "platform/base/win32_error.h"

UrlComponents CrackUrl(std::string_view url, std::uint32_t flags) {
    UrlComponents components;
    const auto error = platform::CrackUrl(url, flags, components);
    if (error != ERROR_SUCCESS) throw Win32Exception(error);
    return components;
}

std::string CreateUrl(const UrlComponents& components, std::uint32_t flags) {
    std::string url;
    const auto error = platform::CreateUrl(components, flags, url);
    if (error != ERROR_SUCCESS) throw Win32Exception(error);
    return url;
}
