/*
 * Checks that snap-in registration refuses an empty path, a relative path, and paths holding a
 * newline or a tab, returning E_INVALIDARG. Afterwards the MMC standalone CLSID key must be
 * absent, so a refused registration writes nothing to the classes root.
 */
#include "manager/snapin/node_types.h"
#include "manager/snapin/registration.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

namespace {

TEST(SnapinRegistration, RefusesUnusableModulePaths) {
    testing_support::TempRoot root;
    for (const char* path : {"", "relative/libmanager.so", "/tmp/evil\nname.so", "/tmp/tab\tname.so"})
        EXPECT_EQ(RegisterSnapin(path), E_INVALIDARG) << path;
    platform::registry::Key key;
    // ERROR_FILE_NOT_FOUND shows that none of the refused calls created the key.
    EXPECT_EQ(platform::registry::Key::Open(platform::registry::Hive::ClassesRoot,
                                            "CLSID\\" + platform::GuidToString(CLSID_MMCStandaloneData),
                                            platform::registry::Access::Read, key),
              ERROR_FILE_NOT_FOUND);
}

} // namespace
