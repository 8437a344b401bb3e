/*
 * Loads the built snap-in module and checks what its exported entry points do. Registration writes
 * a fixed set of registry values for the standalone, extension and About classes, and
 * unregistration removes them again. The external registration tool drives the same exports. The
 * class factory and console objects must keep the module from reporting it can unload while they
 * live. The fixture resolves the three exports once per test, so every test calls them through raw
 * function pointers into the same loaded module.
 */
#include "manager/snapin/node_types.h"
#include "platform/base/class_factory.h"
#include "platform/base/presenter.h"
#include "platform/mmc/headless/headless_console.h"
#include "platform/mmc/headless/registry_snapin_catalog.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

const std::string kStandalone = platform::GuidToString(CLSID_MMCStandaloneData);
const std::string kExtension = platform::GuidToString(CLSID_MMCExtensionData);
const std::string kAbout = platform::GuidToString(CLSID_MMCExtensionAbout);
const std::string kSnapins = "Software\\Microsoft\\MMC\\Snapins\\";
const std::string kCmNamespace =
    "Software\\Microsoft\\MMC\\NodeTypes\\{476E6449-AAFF-11D0-B944-00C04FD8D5B0}\\Extensions\\Namespace";
const std::string kSmNamespace =
    "Software\\Microsoft\\MMC\\NodeTypes\\{BD1C2544-CF5B-4640-B83E-A5B71AAE2E4A}\\Extensions\\Namespace";

// One registry value the registration is expected to write. A single table serves both the
// presence check after registering and the absence check after unregistering.
struct Expected {
    Hive hive;
    std::string path;
    std::string value; // "" for the default value
    std::string data;  // "@module" for the module path
};

// There are 24 values. The standalone class gets its snap-in entry, two ProgIDs with CurVer
// linking them, and its CLSID key. The extension gets its snap-in entry, its name under both node
// types' namespace extension keys, and its CLSID key. The About class gets only its CLSID key,
// with threading model both rather than Apartment.
std::vector<Expected> ExpectedRegistration() {
    return {
        {Hive::LocalMachine, kSnapins + kStandalone, "", "Tessaro Server Manager"},
        {Hive::LocalMachine, kSnapins + kStandalone, "NameString", "Tessaro Server Manager"},
        {Hive::LocalMachine, kSnapins + kStandalone, "About", kAbout},
        {Hive::ClassesRoot, "Tessaro.Server.Manager.MMC.1", "", "Tessaro Server Manager MMC"},
        {Hive::ClassesRoot, "Tessaro.Server.Manager.MMC.1\\CLSID", "", kStandalone},
        {Hive::ClassesRoot, "Tessaro.Server.Manager.MMC", "", "Tessaro Server Manager MMC"},
        {Hive::ClassesRoot, "Tessaro.Server.Manager.MMC\\CLSID", "", kStandalone},
        {Hive::ClassesRoot, "Tessaro.Server.Manager.MMC\\CurVer", "", "Tessaro.Server.Manager.MMC.1"},
        {Hive::ClassesRoot, "CLSID\\" + kStandalone, "", "Tessaro.Server.Manager.MMC.1"},
        {Hive::ClassesRoot, "CLSID\\" + kStandalone + "\\ProgID", "", "Tessaro.Server.Manager.MMC.1"},
        {Hive::ClassesRoot, "CLSID\\" + kStandalone + "\\VersionIndependentProgID", "", "Tessaro.Server.Manager.MMC"},
        {Hive::ClassesRoot, "CLSID\\" + kStandalone + "\\InprocServer32", "", "@module"},
        {Hive::ClassesRoot, "CLSID\\" + kStandalone + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {Hive::LocalMachine, kSnapins + kExtension, "", "Tessaro Server Manager Extension"},
        {Hive::LocalMachine, kSnapins + kExtension, "NameString", "Tessaro Server Manager Extension"},
        {Hive::LocalMachine, kSnapins + kExtension, "About", kAbout},
        {Hive::LocalMachine, kCmNamespace, kExtension, "Tessaro Server Manager Extension"},
        {Hive::LocalMachine, kSmNamespace, kExtension, "Tessaro Server Manager Extension"},
        {Hive::ClassesRoot, "CLSID\\" + kExtension, "", "Tessaro Server Manager Extension"},
        {Hive::ClassesRoot, "CLSID\\" + kExtension + "\\InprocServer32", "", "@module"},
        {Hive::ClassesRoot, "CLSID\\" + kExtension + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {Hive::ClassesRoot, "CLSID\\" + kAbout, "", "Tessaro Server Manager About"},
        {Hive::ClassesRoot, "CLSID\\" + kAbout + "\\InprocServer32", "", "@module"},
        {Hive::ClassesRoot, "CLSID\\" + kAbout + "\\InprocServer32", "ThreadingModel", "both"},
    };
}

// Any failure to open the key for reading counts as missing, not only ERROR_FILE_NOT_FOUND.
bool KeyExists(Hive hive, const std::string& path) {
    Key key;
    return Key::Open(hive, path, Access::Read, key) == ERROR_SUCCESS;
}

// Returns the open error when the key is missing, otherwise GetString's code, so one call checks
// both key and value.
std::uint32_t ReadString(Hive hive, const std::string& path, const std::string& name, std::string& text) {
    Key key;
    std::uint32_t code = Key::Open(hive, path, Access::Read, key);
    return code == ERROR_SUCCESS ? key.GetString(name, text) : code;
}

class SnapinModule : public ::testing::Test {
protected:
    // Load reports failure as a null pointer with the reason in error. The ASSERTs end the test
    // before a null symbol could be called.
    void SetUp() override {
        module = platform::ComModule::Load(SNAPIN_MODULE, error);
        ASSERT_TRUE(module) << error;
        registerServer = reinterpret_cast<HRESULT (*)()>(module->Symbol("DllRegisterServer"));
        unregisterServer = reinterpret_cast<HRESULT (*)()>(module->Symbol("DllUnregisterServer"));
        canUnload = reinterpret_cast<HRESULT (*)()>(module->Symbol("DllCanUnloadNow"));
        ASSERT_TRUE(registerServer && unregisterServer && canUnload);
        // The canonical path is what registration is expected to store under InprocServer32 and
        // what the catalog reports, so the comparisons below use it rather than the raw build
        // path.
        modulePath = std::filesystem::canonical(SNAPIN_MODULE).string();
    }

    testing_support::TempRoot root;
    platform::RecordingPresenter presenter;
    std::string error;
    std::shared_ptr<platform::ComModule> module;
    HRESULT (*registerServer)() = nullptr;
    HRESULT (*unregisterServer)() = nullptr;
    HRESULT (*canUnload)() = nullptr;
    std::string modulePath;
};

TEST_F(SnapinModule, RegistrationWritesTheThreeClassesAndUnregistrationRemovesThem) {
    // A stale subkey of an earlier registration goes: the class keys are recreated.
    Key stale;
    // A leftover subkey is planted under the class key before registering. Its absence afterwards
    // shows that registration clears the class key's old content rather than only writing over it.
    ASSERT_EQ(Key::Create(Hive::ClassesRoot, "CLSID\\" + kStandalone + "\\Stale", Access::ReadWrite, stale),
              ERROR_SUCCESS);
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_FALSE(KeyExists(Hive::ClassesRoot, "CLSID\\" + kStandalone + "\\Stale"));
    // Only the standalone snap-in gets the Standalone subkey; the extension must not have one.
    EXPECT_TRUE(KeyExists(Hive::LocalMachine, kSnapins + kStandalone + "\\Standalone"));
    EXPECT_FALSE(KeyExists(Hive::LocalMachine, kSnapins + kExtension + "\\Standalone"));
    for (const auto& e : ExpectedRegistration()) {
        std::string text;
        EXPECT_EQ(ReadString(e.hive, e.path, e.value, text), ERROR_SUCCESS) << e.path << " " << e.value;
        // InprocServer32 defaults marked "@module" must hold the canonical module path taken in
        // SetUp.
        EXPECT_EQ(text, e.data == "@module" ? modulePath : e.data) << e.path << " " << e.value;
    }

    // The console's catalog finds both snap-ins through it.
    platform::RegistrySnapinCatalog catalog;
    // The catalog reads the same keys, so this checks that the console understands the layout: the
    // standalone flag, the About class and both namespace extension lists.
    auto standalone = catalog.Find(CLSID_MMCStandaloneData);
    ASSERT_TRUE(standalone);
    EXPECT_TRUE(standalone->standalone);
    EXPECT_EQ(standalone->about, CLSID_MMCExtensionAbout);
    EXPECT_EQ(catalog.NamespaceExtensions(kCompManagerNodeType), std::vector<CLSID>{CLSID_MMCExtensionData});
    EXPECT_EQ(catalog.NamespaceExtensions(kServerManagerNodeType), std::vector<CLSID>{CLSID_MMCExtensionData});
    EXPECT_EQ(catalog.ModulePath(CLSID_MMCExtensionAbout), modulePath);

    // Registering twice is harmless.
    EXPECT_EQ(registerServer(), S_OK);

    ASSERT_EQ(unregisterServer(), S_OK);
    for (const auto& e : ExpectedRegistration()) {
        std::string text;
        EXPECT_EQ(ReadString(e.hive, e.path, e.value, text), ERROR_FILE_NOT_FOUND) << e.path << " " << e.value;
    }
    // Unregistering removes only the classes' own keys; the shared parent keys must remain.
    for (const auto& [hive, path] : {std::pair{Hive::LocalMachine, std::string("Software\\Microsoft\\MMC\\Snapins")},
                                     {Hive::LocalMachine, kCmNamespace}, {Hive::LocalMachine, kSmNamespace},
                                     {Hive::ClassesRoot, std::string("CLSID")}})
        EXPECT_TRUE(KeyExists(hive, path)) << path;
    // Unregistering what is not there is no error.
    EXPECT_EQ(unregisterServer(), S_OK);
}

TEST_F(SnapinModule, TheRegistrationToolRegistersAndUnregistersAModule) {
    // The module path is wrapped in single quotes for the shell. On POSIX, std::system returns 0
    // only when the tool exits with status 0.
    const std::string tool = REGSVR_TOOL;
    ASSERT_EQ(std::system((tool + " '" + std::string(SNAPIN_MODULE) + "'").c_str()), 0);
    platform::RegistrySnapinCatalog catalog;
    ASSERT_TRUE(catalog.Find(CLSID_MMCStandaloneData));
    EXPECT_EQ(catalog.ModulePath(CLSID_MMCStandaloneData), modulePath);
    ASSERT_EQ(std::system((tool + " /u '" + std::string(SNAPIN_MODULE) + "'").c_str()), 0);
    // The same catalog object now misses the class, so Find looks at the registry on each call
    // instead of keeping the earlier answer.
    EXPECT_FALSE(catalog.Find(CLSID_MMCStandaloneData));
    // A module that does not exist and a missing argument must both give a nonzero status; stderr
    // is discarded.
    EXPECT_NE(std::system((tool + " /nonexistent/libnothing.so 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((tool + " 2>/dev/null").c_str()), 0);
}

TEST_F(SnapinModule, ServesItsClassesToTheConsoleAndUnloadsWhenTheyAreGone) {
    ASSERT_EQ(registerServer(), S_OK);
    // With no objects or locks outstanding, the module reports that it may be unloaded.
    EXPECT_EQ(canUnload(), S_OK);

    platform::ComPtr<IClassFactory> factory;
    // A class id the module does not serve is refused with CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(module->GetClassObject(platform::MakeGuid("11111111-2222-3333-4444-555555555555"), IClassFactory::iid,
                                     factory.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(module->GetClassObject(CLSID_MMCStandaloneData, IClassFactory::iid, factory.put_void()), S_OK);
    // A server lock alone keeps the module loaded: the answer is S_FALSE until the lock is
    // released.
    factory->LockServer(true);
    EXPECT_EQ(canUnload(), S_FALSE);
    factory->LockServer(false);
    EXPECT_EQ(canUnload(), S_OK);
    // The factory is dropped before the console block so that only the console's objects can hold
    // the module there.
    factory.reset();

    {
        // The catalog and console live only in this block. Destroying them at its end must release
        // every object, which the final canUnload check shows.
        platform::RegistrySnapinCatalog catalog;
        platform::HeadlessConsole console(&catalog);
        HSCOPEITEM item = 0;
        ASSERT_EQ(console.AddSnapin(CLSID_MMCStandaloneData, &item, &error), S_OK) << error;
        EXPECT_EQ(canUnload(), S_FALSE);
        EXPECT_EQ(console.SnapinName(console.OwnerOf(item)), "Tessaro Server Manager");
        EXPECT_EQ(console.ScopeItem(item)->name, "Tessaro Server (Local)");
        // The extension puts the server node under a parent node of the console.
        HSCOPEITEM parent = 0;
        // Expanding a console parent node of the computer-management node type must let the
        // extension add its server node under it.
        ASSERT_EQ(console.AddParentNode(kCompManagerNodeType, "", &parent), S_OK);
        ASSERT_EQ(console.Expand(parent), S_OK);
        EXPECT_NE(console.FindChild(parent, "Tessaro Server"), 0);

        platform::ComPtr<ISnapinAbout> about;
        ASSERT_EQ(console.CreateObject(CLSID_MMCExtensionAbout, ISnapinAbout::iid, about.put_void(), error), S_OK)
            << error;
        std::string text;
        EXPECT_EQ(about->GetSnapinDescription(text), S_OK);
        EXPECT_EQ(text, "Configures Tessaro Server.");
        EXPECT_EQ(about->GetProvider(text), S_OK);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(about->GetSnapinVersion(text), S_OK);
        EXPECT_EQ(text, "3.9.1");
        std::vector<std::uint8_t> icon, small, open, large;
        EXPECT_EQ(about->GetSnapinImage(icon), S_OK);
        COLORREF mask = 0;
        EXPECT_EQ(about->GetStaticFolderImage(small, open, large, &mask), S_OK);
        // The static folder images come with RGB(0, 0x80, 0x80) as their mask colour, and none of
        // the four image buffers may be empty.
        EXPECT_EQ(mask, RGB(0, 0x80, 0x80));
        EXPECT_FALSE(icon.empty() || small.empty() || open.empty() || large.empty());
    }
    EXPECT_EQ(canUnload(), S_OK);
}

} // namespace
