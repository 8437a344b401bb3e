/*
 * Each key is opened or created with Key::Create and its values are written in order. The function
 * returns false at the first call that does not give ERROR_SUCCESS, and keys already written stay
 * in place. It returns true only when every write succeeded.
 */
#pragma once

// Writes the sample snap-in's registration into the registry of the current system root, as a
// snap-in's registration does: the standalone snap-in, the namespace extension of the Computer
// Management node type, and the three classes served by `module`.

#include "platform/mmc/headless/registry_snapin_catalog.h"
#include "platform/registry/registry.h"
#include "tests/platform/mmc/sample_snapin/sample_snapin.h"

#include <string>

namespace sample {

inline bool RegisterSampleSnapin(const std::string& module, bool withExtension = true) {
    using platform::registry::Access;
    using platform::registry::Hive;
    using platform::registry::Key;
    auto ok = [](std::uint32_t code) { return code == ERROR_SUCCESS; };
    const std::string snapins = platform::kSnapinsKey;
    Key key, sub;
    // The standalone entry gets its default name, NameString and the About class id. It also gets
    // an empty Standalone subkey, which is what lets the console add it on its own.
    if (!ok(Key::Create(Hive::LocalMachine, snapins + "\\" + platform::GuidToString(kSnapinClsid), Access::ReadWrite, key)) ||
        !ok(key.SetString("", "Sample Snap-in")) || !ok(key.SetString("NameString", "Sample Snap-in")) ||
        !ok(key.SetString("About", platform::GuidToString(kAboutClsid))) ||
        !ok(key.Create("Standalone", Access::ReadWrite, sub)))
        return false;
    // When withExtension is false, neither the extension's snap-in key nor its value under the
    // node type's Extensions\Namespace key is written.
    if (withExtension) {
        if (!ok(Key::Create(Hive::LocalMachine, snapins + "\\" + platform::GuidToString(kExtensionClsid),
                            Access::ReadWrite, key)) ||
            !ok(key.SetString("NameString", "Sample Extension")) ||
            !ok(key.SetString("About", platform::GuidToString(kAboutClsid))))
            return false;
        const std::string extensions = std::string(platform::kNodeTypesKey) +
                                       "\\{476E6449-AAFF-11D0-B944-00C04FD8D5B0}\\Extensions\\Namespace";
        if (!ok(Key::Create(Hive::LocalMachine, extensions, Access::ReadWrite, key)) ||
            !ok(key.SetString(platform::GuidToString(kExtensionClsid), "Sample Extension")))
            return false;
    }
    // All three classes are registered whatever withExtension is. Each names module as its
    // in-process server with the Apartment threading model.
    for (const CLSID& clsid : {kSnapinClsid, kExtensionClsid, kAboutClsid}) {
        if (!ok(Key::Create(Hive::ClassesRoot, "CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32",
                            Access::ReadWrite, key)) ||
            !ok(key.SetString("", module)) || !ok(key.SetString("ThreadingModel", "Apartment")))
            return false;
    }
    return true;
}

} // namespace sample
