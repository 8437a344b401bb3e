// The updater's tests run with a Qt application (offscreen), a home folder of their own (the
// client writes its configuration there) and untranslated client messages.
#include "tests/updater/updater_test_support.h"
#include "updater/ULiveUpdate2/ULiveUpdate2.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path base = updater_testing::BaseTempFolder();
    std::string home = (base / "korin-updater-home-XXXXXX").string();
    if (mkdtemp(home.data()) == nullptr) {
        return 2;
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    // The servers of these tests are on the loopback interface, never behind a proxy.
    setenv("no_proxy", "127.0.0.1,127.0.0.2,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,127.0.0.2,localhost", 1);
    unsetenv("KORIN_RELEASE_URL");
    unsetenv("KORIN_LU_VIEWER");
    PrepareClientLocale();

    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
