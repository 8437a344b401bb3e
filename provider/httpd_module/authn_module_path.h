#pragma once

// Where the web server finds the "tessaro" authentication provider module built with this tree.
// Code that includes this links the CMake target tessaro_authn_module, which builds the module
// and defines TESSARO_AUTHN_MODULE_PATH.

#ifndef TESSARO_AUTHN_MODULE_PATH
#error "link the CMake target tessaro_authn_module"
#endif

namespace provider {

/// Absolute path of mod_authn_tessaro.so, for a LoadModule line of the web server's configuration.
inline constexpr const char* kAuthnModulePath = TESSARO_AUTHN_MODULE_PATH;

} // namespace provider
