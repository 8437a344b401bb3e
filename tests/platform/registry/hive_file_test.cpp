/*
 * Tests the file-backed registry hives: where each hive file lives and with which permissions, and
 * how the system root falls back on the XDG variables. It also checks that a read-only file is
 * refused with ERROR_ACCESS_DENIED and a foreign file with ERROR_BADDB. Further tests cover
 * concurrent writers in several processes or threads, and a writer killed during an import, which
 * must leave every change whole. Paths are built from the HiveTest fixture's root_ folder, and
 * keys are made through its CreateKey helper.
 */
#include "platform/registry/locations.h"
#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform::registry;
using registry_testing::HiveTest;
using registry_testing::ScopedEnv;
namespace fs = std::filesystem;

namespace {

// Keeps only the bits in perms::mask (07777), so the result compares directly with owner_all or
// owner_read | owner_write.
fs::perms Permissions(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

// Binary mode reads the bytes unchanged, so the comparison with the garbage written earlier is
// exact.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

TEST_F(HiveTest, HivesLiveUnderTheRootAndTheUserConfigFolderPrivately) {
    const fs::path base = root_.path();
    EXPECT_EQ(HiveFile(Hive::LocalMachine), base / "root" / "registry" / "hklm.db");
    EXPECT_EQ(HiveFile(Hive::ClassesRoot), base / "root" / "registry" / "hkcr.db");
    // The user hive sits under the config folder, apart from the machine hives under
    // root/registry.
    EXPECT_EQ(HiveFile(Hive::CurrentUser), base / "config" / "tessaro" / "hkcu.db");

    // Writing a key creates the hive file and its folder, so their modes can be checked: folders
    // 0700, files 0600.
    CreateKey(Hive::CurrentUser, "Software");
    CreateKey(Hive::ClassesRoot, "CLSID");
    EXPECT_EQ(Permissions(base / "config" / "tessaro"), fs::perms::owner_all);
    EXPECT_EQ(Permissions(base / "root" / "registry"), fs::perms::owner_all);
    EXPECT_EQ(Permissions(HiveFile(Hive::CurrentUser)), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Permissions(HiveFile(Hive::ClassesRoot)), fs::perms::owner_read | fs::perms::owner_write);
    // HKEY_CLASSES_ROOT is a hive of its own.
    Key key;
    // CLSID was created only in ClassesRoot, so LocalMachine must not see it.
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "CLSID", Access::Read, key), ERROR_FILE_NOT_FOUND);

    // With TESSARO_HKCU set, HiveFile follows it and a fresh file is used, so Software from the
    // earlier file is not found there.
    const ScopedEnv elsewhere("TESSARO_HKCU", (base / "other" / "user.db").string());
    EXPECT_EQ(HiveFile(Hive::CurrentUser), base / "other" / "user.db");
    CreateKey(Hive::CurrentUser, "Moved");
    EXPECT_TRUE(fs::exists(base / "other" / "user.db"));
    EXPECT_EQ(Key::Open(Hive::CurrentUser, "Software", Access::Read, key), ERROR_FILE_NOT_FOUND);
}

TEST_F(HiveTest, SystemRootFallsBackOnTheXdgDataFolder) {
    const fs::path base = root_.path();
    // Clearing TESSARO_ROOT makes SystemRoot derive from XDG_DATA_HOME or HOME.
    const ScopedEnv noRoot("TESSARO_ROOT", std::nullopt);
    const ScopedEnv home("HOME", (base / "home").string());
    {
        const ScopedEnv data("XDG_DATA_HOME", (base / "data").string());
        EXPECT_EQ(platform::SystemRoot(), base / "data" / "tessaro");
    }
    const ScopedEnv relative("XDG_DATA_HOME", "relative/data");  // ignored: XDG folders are absolute
    // With no usable XDG_DATA_HOME, the fallback is HOME/.local/share/tessaro; likewise
    // HOME/.config/tessaro when XDG_CONFIG_HOME is unset.
    EXPECT_EQ(platform::SystemRoot(), base / "home" / ".local" / "share" / "tessaro");
    const ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(platform::UserConfigFolder(), base / "home" / ".config" / "tessaro");
}

TEST_F(HiveTest, ReadOnlyHiveRefusesWritesWithAccessDenied) {
    const Key key = CreateKey(Hive::LocalMachine, "SOFTWARE\\Tessaro");
    ASSERT_EQ(key.SetString("InstallDir", "/opt/tessaro"), ERROR_SUCCESS);
    // Removing owner write from the hive file must make every write path fail with
    // ERROR_ACCESS_DENIED: setting, deleting, opening for ReadWrite, creating and importing. Reads
    // below still succeed.
    fs::permissions(HiveFile(Hive::LocalMachine), fs::perms::owner_read | fs::perms::group_read);

    EXPECT_EQ(key.SetString("InstallDir", "/elsewhere"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(key.DeleteValue("InstallDir"), ERROR_ACCESS_DENIED);
    Key other;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE\\Tessaro", Access::ReadWrite, other), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Key::Create(Hive::LocalMachine, "SOFTWARE\\New", Access::Read, other), ERROR_ACCESS_DENIED);
    ImportError problem;
    EXPECT_EQ(ImportRegText("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\X]\n", problem), ERROR_ACCESS_DENIED);

    ASSERT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE\\Tessaro", Access::Read, other), ERROR_SUCCESS);
    std::string text;
    ASSERT_EQ(other.GetString("InstallDir", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "/opt/tessaro");
    std::vector<std::string> names;
    // The empty path opens the hive's root key, whose only subkey is SOFTWARE.
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "", Access::Read, other), ERROR_SUCCESS);
    ASSERT_EQ(other.SubKeyNames(names), ERROR_SUCCESS);
    EXPECT_EQ(names, std::vector<std::string>{"SOFTWARE"});
}

TEST_F(HiveTest, ForeignOrCorruptFileIsRefusedAndLeftAlone) {
    // 4096 bytes of 'x' are not a hive, so open, create and import report ERROR_BADDB, and the
    // file must be left exactly as written.
    const std::string garbage(4096, 'x');
    const fs::path file = root_.write("root/registry/hklm.db", garbage);
    Key key;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "", Access::Read, key), ERROR_BADDB);
    EXPECT_EQ(Key::Create(Hive::LocalMachine, "SOFTWARE", Access::ReadWrite, key), ERROR_BADDB);
    ImportError problem;
    EXPECT_EQ(ImportRegText("REGEDIT4\n[HKLM\\X]\n", problem), ERROR_BADDB);
    EXPECT_EQ(ReadAll(file), garbage);
}

TEST_F(HiveTest, ProcessesWritingOneHiveAtOnceLoseNothing) {
    constexpr int kProcesses = 3;
    constexpr int kWrites = 40;
    // The hive does not exist yet: the processes also race to create it.
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child runs kWrites rounds of three steps on fresh Key objects and counts every
        // failed step.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                // Names such as "1-7" are unique per process and round, so any lost update lowers
                // the final counts below 3 * 40 = 120.
                const std::string name = std::to_string(p) + "-" + std::to_string(i);
                Key shared, own;
                // A braced list evaluates its elements left to right, so Shared is created before
                // its value and subkey are written.
                const std::uint32_t results[] = {
                    Key::Create(Hive::LocalMachine, "Shared", Access::ReadWrite, shared),
                    shared.SetDword(name, static_cast<std::uint32_t>(i)),
                    shared.Create("Sub\\" + name, Access::ReadWrite, own),
                };
                for (std::size_t step = 0; step < std::size(results); ++step) {
                    if (results[step] == ERROR_SUCCESS) continue;
                    ++failures;
                    std::fprintf(stderr, "process %d, write %d, step %zu: error %u\n", p, i, step, results[step]);
                }
            }
            // _exit leaves the child without running the parent's gtest teardown or atexit
            // handlers; the exit code carries the result.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child that crashed or saw any failing step fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Key shared, sub;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "Shared", Access::Read, shared), ERROR_SUCCESS);
    ASSERT_EQ(shared.Open("Sub", Access::Read, sub), ERROR_SUCCESS);
    KeyInfo values, subKeys;
    ASSERT_EQ(shared.QueryInfo(values), ERROR_SUCCESS);
    ASSERT_EQ(sub.QueryInfo(subKeys), ERROR_SUCCESS);
    // 120 values directly in Shared, and 120 subkeys under Shared\Sub.
    EXPECT_EQ(values.values, static_cast<std::uint32_t>(kProcesses * kWrites));
    EXPECT_EQ(subKeys.subKeys, static_cast<std::uint32_t>(kProcesses * kWrites));
}

TEST_F(HiveTest, AProcessKilledWhileWritingLeavesEachChangeWholeOrAbsent) {
    constexpr int kValues = 100;
    CreateKey(Hive::LocalMachine, "Batch");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child imports endless batches, each a new subkey with 100 values, and stops only when
    // killed or, with exit 1, if an import fails.
    if (pid == 0) {
        for (int batch = 0;; ++batch) {
            std::string text = std::string(kRegFileHeader) + "\n[HKEY_LOCAL_MACHINE\\Batch\\" + std::to_string(batch) + "]\n";
            for (int i = 0; i < kValues; ++i) text += "\"v" + std::to_string(i) + "\"=dword:00000001\n";
            ImportError problem;
            if (ImportRegText(text, problem) != ERROR_SUCCESS) _exit(1);
        }
    }
    // After 400 ms the writer is killed mid-work; WIFSIGNALED confirms it was killed rather than
    // exiting after a failed import.
    usleep(400 * 1000);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;

    Key batches;
    std::vector<std::string> names;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "Batch", Access::ReadWrite, batches), ERROR_SUCCESS);
    ASSERT_EQ(batches.SubKeyNames(names), ERROR_SUCCESS);
    EXPECT_FALSE(names.empty());
    // Each batch subkey that survived must hold all 100 values, never part of a batch.
    for (const auto& name : names) {
        Key batch;
        KeyInfo info;
        ASSERT_EQ(batches.Open(name, Access::Read, batch), ERROR_SUCCESS);
        ASSERT_EQ(batch.QueryInfo(info), ERROR_SUCCESS);
        EXPECT_EQ(info.values, static_cast<std::uint32_t>(kValues)) << name;
    }
    // The hive must still take writes after its writer died.
    EXPECT_EQ(batches.SetDword("after", 1), ERROR_SUCCESS);
}

TEST_F(HiveTest, ThreadsSharingAHiveLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 30;
    // All threads share this one Key object for SetDword and SubKeyNames.
    const Key shared = CreateKey(Hive::CurrentUser, "Shared");
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                Key own;
                std::vector<std::string> names;
                // A bool adds 0 or 1 to the atomic count. Values are unique per thread and round,
                // but each thread recreates only Shared\t, so the totals are 4 * 30 = 120 values
                // and 4 subkeys.
                failures += shared.SetDword(std::to_string(t) + "-" + std::to_string(i), 1) != ERROR_SUCCESS;
                failures += Key::Create(Hive::CurrentUser, "Shared\\" + std::to_string(t), Access::ReadWrite, own) != ERROR_SUCCESS;
                failures += shared.SubKeyNames(names) != ERROR_SUCCESS;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    KeyInfo info;
    ASSERT_EQ(shared.QueryInfo(info), ERROR_SUCCESS);
    EXPECT_EQ(info.values, static_cast<std::uint32_t>(kThreads * kWrites));
    EXPECT_EQ(info.subKeys, static_cast<std::uint32_t>(kThreads));
}
