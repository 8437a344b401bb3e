#pragma once

// Builds the text of a provider object path from a class name and its keys. The text is what the
// path parser renders (keys in name order, string values quoted with '"' and '\' escaped), so the
// console never assembles key syntax itself.

#include "platform/wmi/object_path.h"

#include <string>

class WMIObjectPath {
public:
    /// An empty path.
    WMIObjectPath() = default;

    /// A class name that is not an identifier raises ComException(WBEM_E_INVALID_PARAMETER) with
    /// an empty context.
    void SetClass(const std::string& name);
    /// Adds a string key. A name that is not an identifier or repeats a key, a value that is not
    /// UTF-8 or holds control characters, or a path already made a singleton raise
    /// ComException(WBEM_E_INVALID_PARAMETER) with an empty context; the path is then unchanged.
    void AddStringKey(const std::string& name, const std::string& value);
    /// The singleton form `Class=@`; refused like AddStringKey when keys are present.
    void MakeSingleton();

    /// The path text, e.g. Tessaro_Repository.Name="x". A path that cannot be written (no class,
    /// too long) raises ComException(WBEM_E_INVALID_OBJECT_PATH) with an empty context.
    std::string GetText() const;

    /// The singleton path of a class: the class name followed by "=@".
    static std::string SingletonPath(const std::string& className);

private:
    platform::wmi::ObjectPath path_;
};
