/*
 * Writes and removes the registry keys of three COM classes: the standalone snap-in with its
 * ProgIDs, the namespace extension and the about class. Each register step runs through a Script,
 * which skips every step after the first registry error and reports that error. Class and snap-in
 * keys are deleted before they are rewritten, so stale subkeys do not survive. The Namespace
 * entries under the parent node types are single values, so other entries in those keys are left
 * alone. Unregistering deletes in reverse order and treats missing keys or values as done.
 */
#include "manager/snapin/registration.h"

#include "manager/snapin/node_types.h"
#include "platform/base/guid.h"
#include "platform/registry/registry.h"

#include <functional>

namespace {

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

constexpr char kSnapinsKey[] = "Software\\Microsoft\\MMC\\Snapins";
constexpr char kNodeTypesKey[] = "Software\\Microsoft\\MMC\\NodeTypes";
constexpr char kSnapinDescription[] = "Tessaro Server Manager MMC";
constexpr char kAboutName[] = "Tessaro Server Manager About";

/// Runs registry steps until one fails; the failure as an HRESULT.
class Script {
public:
    // The step runs at once, so lambdas may capture locals by reference.
    Script& Step(const std::function<std::uint32_t()>& step) {
        // After a failure, later steps are not called at all, and code_ keeps the first error.
        if (code_ == ERROR_SUCCESS) code_ = step();
        return *this;
    }
    HRESULT Result() const { return code_ == ERROR_SUCCESS ? S_OK : HResultFromWin32(code_); }

private:
    std::uint32_t code_ = ERROR_SUCCESS;
};

std::string Guid(const GUID& guid) { return platform::GuidToString(guid); }

/// Deletes `path` with everything below it; a key that is not there is no error.
std::uint32_t RemoveTree(Hive hive, const std::string& path) {
    Key root;
    // Opens the hive's root with an empty path so DeleteTree can remove path as a subkey.
    std::uint32_t code = Key::Open(hive, "", Access::ReadWrite, root);
    if (code != ERROR_SUCCESS) return code;
    code = root.DeleteTree(path);
    // A missing key counts as success, so removing something twice, or removing something never
    // written, is not an error.
    return code == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : code;
}

/// Creates `path` (with its parents) and sets its default value.
std::uint32_t CreateWithDefault(Hive hive, const std::string& path, const std::string& value, Key& key) {
    std::uint32_t code = Key::Create(hive, path, Access::ReadWrite, key);
    // An empty value name sets the key's default value.
    return code == ERROR_SUCCESS ? key.SetString("", value) : code;
}

std::uint32_t SetDefault(Hive hive, const std::string& path, const std::string& value) {
    Key key;
    return CreateWithDefault(hive, path, value, key);
}

/// HKCR CLSID\{clsid} = name, with InprocServer32 = module and its threading model.
void WriteClass(Script& script, const CLSID& clsid, const std::string& name, const std::string& module,
                const std::string& threading) {
    const std::string path = "CLSID\\" + Guid(clsid);
    // Removing the whole class key first clears subkeys left by an earlier registration before the
    // name and InprocServer32 are rewritten.
    script.Step([&] { return RemoveTree(Hive::ClassesRoot, path); })
        .Step([&] { return SetDefault(Hive::ClassesRoot, path, name); })
        .Step([&] {
            Key key;
            std::uint32_t code = CreateWithDefault(Hive::ClassesRoot, path + "\\InprocServer32", module, key);
            return code == ERROR_SUCCESS ? key.SetString("ThreadingModel", threading) : code;
        });
}

/// HKLM ...\Snapins\{clsid}: default and NameString, About.
void WriteSnapinKey(Script& script, const CLSID& clsid, const std::string& name, bool standalone) {
    const std::string path = std::string(kSnapinsKey) + "\\" + Guid(clsid);
    script.Step([&] { return RemoveTree(Hive::LocalMachine, path); }).Step([&] {
        Key key, sub;
        std::uint32_t code = CreateWithDefault(Hive::LocalMachine, path, name, key);
        if (code == ERROR_SUCCESS) code = key.SetString("NameString", name);
        if (code == ERROR_SUCCESS) code = key.SetString("About", Guid(CLSID_MMCExtensionAbout));
        // Only the standalone snap-in gets an empty Standalone subkey; the extension's key lacks
        // it.
        if (code == ERROR_SUCCESS && standalone) code = key.Create("Standalone", Access::ReadWrite, sub);
        return code;
    });
}

std::string NamespacePath(const GUID& nodeType) {
    return std::string(kNodeTypesKey) + "\\" + Guid(nodeType) + "\\Extensions\\Namespace";
}

HRESULT RegisterStandalone(const std::string& module) {
    Script script;
    // Order: snap-in key, versioned ProgID, version-independent ProgID with CurVer pointing at the
    // versioned one, class key, then the class's ProgID links. One Script runs them all, so the
    // first error stops the rest.
    WriteSnapinKey(script, CLSID_MMCStandaloneData, kSnapinName, true);
    script.Step([&] { return RemoveTree(Hive::ClassesRoot, kProgId); })
        .Step([&] { return SetDefault(Hive::ClassesRoot, kProgId, kSnapinDescription); })
        .Step([&] { return SetDefault(Hive::ClassesRoot, std::string(kProgId) + "\\CLSID", Guid(CLSID_MMCStandaloneData)); })
        .Step([&] { return RemoveTree(Hive::ClassesRoot, kVersionIndependentProgId); })
        .Step([&] { return SetDefault(Hive::ClassesRoot, kVersionIndependentProgId, kSnapinDescription); })
        .Step([&] {
            return SetDefault(Hive::ClassesRoot, std::string(kVersionIndependentProgId) + "\\CLSID",
                              Guid(CLSID_MMCStandaloneData));
        })
        .Step([&] { return SetDefault(Hive::ClassesRoot, std::string(kVersionIndependentProgId) + "\\CurVer", kProgId); });
    WriteClass(script, CLSID_MMCStandaloneData, kProgId, module, "Apartment");
    const std::string path = "CLSID\\" + Guid(CLSID_MMCStandaloneData);
    script.Step([&] { return SetDefault(Hive::ClassesRoot, path + "\\ProgID", kProgId); })
        .Step([&] { return SetDefault(Hive::ClassesRoot, path + "\\VersionIndependentProgID", kVersionIndependentProgId); });
    return script.Result();
}

HRESULT RegisterExtension(const std::string& module) {
    Script script;
    WriteSnapinKey(script, CLSID_MMCExtensionData, kExtensionName, false);
    // Each parent's Namespace key receives a value named after the extension CLSID. The key is
    // created but not removed first, so values that other extensions placed there remain.
    for (const GUID& parent : {kCompManagerNodeType, kServerManagerNodeType}) {
        // parent is captured by reference but read immediately, inside Step, while the loop
        // variable is still alive.
        script.Step([&] {
            Key key;
            std::uint32_t code = Key::Create(Hive::LocalMachine, NamespacePath(parent), Access::ReadWrite, key);
            return code == ERROR_SUCCESS ? key.SetString(Guid(CLSID_MMCExtensionData), kExtensionName) : code;
        });
    }
    WriteClass(script, CLSID_MMCExtensionData, kExtensionName, module, "Apartment");
    return script.Result();
}

HRESULT RegisterAbout(const std::string& module) {
    Script script;
    // The about class is the only one registered with the "both" threading model.
    WriteClass(script, CLSID_MMCExtensionAbout, kAboutName, module, "both");
    return script.Result();
}

// Accepts only an absolute path that starts with '/' and contains no control characters. For
// example, "lib/x.so" and "" are rejected, and so is a path containing a tab.
bool UsablePath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace

// The parts run in sequence and stop at the first failure; keys written by earlier parts remain.
HRESULT RegisterSnapin(const std::string& modulePath) {
    if (!UsablePath(modulePath)) return E_INVALIDARG;
    if (HRESULT hr = RegisterStandalone(modulePath); FAILED(hr)) return hr;
    if (HRESULT hr = RegisterExtension(modulePath); FAILED(hr)) return hr;
    return RegisterAbout(modulePath);
}

// Walks the registration backwards. Each step runs only while the earlier ones succeeded, and keys
// or values that are already missing count as success.
HRESULT UnregisterSnapin() {
    Script script;
    // Backwards: about, extension, standalone.
    script.Step([] { return RemoveTree(Hive::ClassesRoot, "CLSID\\" + Guid(CLSID_MMCExtensionAbout)); })
        .Step([] { return RemoveTree(Hive::ClassesRoot, "CLSID\\" + Guid(CLSID_MMCExtensionData)); });
    for (const GUID& parent : {kServerManagerNodeType, kCompManagerNodeType}) {
        script.Step([&] {
            Key key;
            std::uint32_t code = Key::Open(Hive::LocalMachine, NamespacePath(parent), Access::ReadWrite, key);
            // Only the extension's value is deleted, because the Namespace key belongs to the
            // parent node type.
            if (code == ERROR_SUCCESS) code = key.DeleteValue(Guid(CLSID_MMCExtensionData));
            return code == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : code;
        });
    }
    script.Step([] { return RemoveTree(Hive::LocalMachine, std::string(kSnapinsKey) + "\\" + Guid(CLSID_MMCExtensionData)); })
        .Step([] { return RemoveTree(Hive::ClassesRoot, "CLSID\\" + Guid(CLSID_MMCStandaloneData)); })
        .Step([] { return RemoveTree(Hive::ClassesRoot, kVersionIndependentProgId); })
        .Step([] { return RemoveTree(Hive::ClassesRoot, kProgId); })
        .Step([] { return RemoveTree(Hive::LocalMachine, std::string(kSnapinsKey) + "\\" + Guid(CLSID_MMCStandaloneData)); });
    return script.Result();
}
