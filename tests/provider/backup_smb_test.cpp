// Backup files on a network share: SmbStorage against a private Samba server on 127.0.0.1, and
// the checks of network paths that run before anything is sent.

#include "provider/backup/backup_engine.h"
#include "provider/backup/backup_storage.h"
#include "provider/backup/smb_path.h"
#include "provider/core/provider_error.h"
#include "tests/provider/backup_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/samba_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
using provider::ProviderError;
using provider::backup::BackupStorage;
using provider::backup::SmbPath;
using provider::backup::StorageCredential;
using testing_support::SambaServer;

// Runs the action and hands back the ProviderError it throws, so a test can check its code and
// text; any other exception type escapes to the test. If nothing is thrown, the test is marked
// failed and an error with S_OK and empty text is returned, whose code will not match any code the
// tests expect.
ProviderError FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ProviderError& error) {
        return error;
    }
    ADD_FAILURE() << "no ProviderError was thrown";
    return ProviderError(S_OK, "");
}

// Deterministic bytes that differ with the seed: byte i is seed + 31*i + i/977, truncated to char,
// so seed 7 starts 7, 38, 69. The i/977 term shifts the sequence by one every 977 bytes, so the
// bytes are not a plain 256-byte cycle and a chunk at the wrong offset is less likely to compare
// equal.
std::string Pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 31 + i / 977);
    return bytes;
}

// Reads to the end through a 70000-byte buffer, so the larger test files take several reads. The
// loop stops at the first read that returns zero, and Size must then agree with the number of
// bytes read.
std::string ReadAll(BackupStorage& storage, const std::string& path) {
    const auto reader = storage.Open(path);
    std::string bytes;
    char buffer[70000];
    while (const std::size_t count = reader->Read(buffer, sizeof buffer)) bytes.append(buffer, count);
    EXPECT_EQ(reader->Size(), bytes.size());
    return bytes;
}

// Writes in chunks of 100000 bytes with a shorter last one, so 250000 bytes go as 100000, 100000
// and 50000. An empty string makes no Write call but is still committed.
void WriteFile(BackupStorage& storage, const std::string& path, const std::string& bytes) {
    const auto writer = storage.Create(path);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 100000) {
        writer->Write(bytes.data() + offset, std::min<std::size_t>(100000, bytes.size() - offset));
    }
    writer->Commit();
}

/// Every file below `folder` on the server's disk, relative to it.
std::vector<std::string> FilesOnDisk(const fs::path& folder) {
    std::vector<std::string> files;
    // Only regular files are listed, so folders do not appear, but a writer's uncommitted
    // temporary file would. Iteration order is unspecified, which is why the tests compare only
    // with lists of one file or none.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
    }
    return files;
}

TEST(NetworkPaths, RecognisesServerAndSharePaths) {
    struct Case {
        const char* path;
        bool network;
    };
    for (const Case& c : std::vector<Case>{{"\\\\host\\share", true},
                                           {"//host/share/folder", true},
                                           {"\\\\host:1445\\share", true},
                                           {"\\\\host", false},
                                           {"\\\\host\\", false},
                                           {"\\\\?\\C:\\backups", false},
                                           {"\\\\.\\pipe", false},
                                           {"/srv/backups", false},
                                           {"C:\\backups", false}}) {
        EXPECT_EQ(provider::backup::IsNetworkPath(c.path), c.network) << c.path;
    }
}

TEST(NetworkPaths, BothSeparatorsGiveTheSameEncodedUrl) {
    // Spaces, % and # are percent-encoded as %20, %25 and %23. The second form shows that a
    // doubled separator and a trailing slash are dropped.
    EXPECT_EQ(SmbPath::Parse("\\\\files.example:1445\\Backups\\Nightly Runs\\a%b#c.tsrobak").Url(),
              "smb://files.example:1445/Backups/Nightly%20Runs/a%25b%23c.tsrobak");
    EXPECT_EQ(SmbPath::Parse("//files.example:1445/Backups//Nightly Runs/a%b#c.tsrobak/").Url(),
              "smb://files.example:1445/Backups/Nightly%20Runs/a%25b%23c.tsrobak");
}

// Nothing may reach a server for these, so they are tried against a port where none listens:
// anything but WBEM_E_INVALID_PARAMETER would mean the path was sent.
TEST(NetworkPaths, UnsafePathsAreRefusedBeforeAnythingIsSent) {
    // No one listens on this port, so a path that got past validation would fail to connect and
    // report a different code than WBEM_E_INVALID_PARAMETER.
    const std::string server = "\\\\127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort());
    struct Case {
        std::string path;
        const char* why;
    };
    // Each case pairs a refused path with text that the refusal must contain. The credential cases
    // carry no port, so they rely on refusal happening before any connection.
    const std::vector<Case> cases = {
        {server + "\\share\\..\\other\\file", "'..'"},
        {server + "\\share\\folder\\..", "'..'"},
        {server + "\\..\\file", "'..'"},
        {server + "\\share\\.\\file", "'.'"},
        {server + "\\share\\fi\nle", "control character"},
        {server + "\\share\\file\x7f", "control character"},
        {"\\\\user:secret@127.0.0.1\\share\\file", "may not carry a user name or password"},
        {"\\\\user:secret@127.0.0.1\\sha\nre", "control character"},
        {"\\\\-h\\share\\file", "is not a host name"},
        {"\\\\127.0.0.1:99999\\share\\file", "port"},
        {"\\\\127.0.0.1:\\share\\file", "port"},
        {server + "\\sh:are\\file", "share name"},
        {server + "\\share\\a:b", "contains one of the characters"},
        {server + "\\\\\\", "names no share"},
    };
    // The credential is never used, because no case gets as far as a logon.
    const auto storage = provider::backup::SmbStorage(StorageCredential{"someone", "password"});
    for (const Case& c : cases) {
        // Every operation is tried with every path, because each one must validate the path on its
        // own.
        for (const auto& [operation, action] : std::vector<std::pair<const char*, std::function<void()>>>{
                 {"Create", [&] { storage->Create(c.path); }},
                 {"Open", [&] { storage->Open(c.path); }},
                 {"Remove", [&] { storage->Remove(c.path); }},
                 {"List", [&] { storage->List(c.path); }}}) {
            const ProviderError error = FailureOf(action);
            EXPECT_EQ(error.Code(), WBEM_E_INVALID_PARAMETER) << operation << " " << c.path << ": " << error.what();
            // The description must name the reason, stay on one line, and never echo the password
            // embedded in the path.
            EXPECT_NE(error.Description().find(c.why), std::string::npos) << error.Description();
            EXPECT_EQ(error.Description().find('\n'), std::string::npos) << error.Description();
            EXPECT_EQ(error.Description().find("secret"), std::string::npos) << error.Description();
        }
    }
}

TEST(NetworkPaths, FileOperationsNeedAFileName) {
    // Storage with no credential is enough here, because the path is refused before any logon.
    const auto storage = provider::backup::SmbStorage(std::nullopt);
    // A path naming only a server and a share has no file part, so Create refuses it.
    const ProviderError error = FailureOf([&] { storage->Create("\\\\127.0.0.1\\share"); });
    EXPECT_EQ(error.Code(), WBEM_E_INVALID_PARAMETER);
    // An empty user name is refused when the storage is made, before any path is given.
    EXPECT_EQ(FailureOf([] { provider::backup::SmbStorage(StorageCredential{"", "password"}); }).Code(),
              WBEM_E_INVALID_PARAMETER);
}

/// One server for every test of the program that needs it, stopped when the program ends; null
/// with `failure` saying why when it cannot start.
const SambaServer* SharedServer(std::string& failure) {
    // Function-local statics are initialised once, on the first call, and that initialisation is
    // thread-safe. Later tests therefore reuse the same server or the same start failure, and the
    // unique_ptr stops the server when the program exits.
    static std::string startFailure;
    static const std::unique_ptr<SambaServer> server = []() -> std::unique_ptr<SambaServer> {
        try {
            return std::make_unique<SambaServer>();
        } catch (const std::exception& error) {
            startFailure = "the Samba server did not start: " + std::string(error.what());
            return nullptr;
        }
    }();
    failure = startFailure;
    return server.get();
}

/// Starts (or fails under CI, or skips) and empties the share. For SetUp.
#define USE_SAMBA_SERVER(server)                                                                                   \
    do {                                                                                                            \
        std::string failure;                                                                                        \
        server = SharedServer(failure);                                                                             \
        if (!server) {                                                                                              \
            if (std::getenv("CI")) FAIL() << failure;                                                               \
            GTEST_SKIP() << failure;                                                                                \
        }                                                                                                           \
        fs::remove_all(server->ShareFolder());                                                                      \
        fs::create_directories(server->ShareFolder());                                                              \
    } while (false)

class SmbShare : public testing::Test {
protected:
    void SetUp() override {
        // The macro can leave SetUp early through FAIL or GTEST_SKIP, so the storage is made only
        // after the server is up and the share has been emptied.
        USE_SAMBA_SERVER(server_);
        storage_ = provider::backup::SmbStorage(StorageCredential{SambaServer::kUser, SambaServer::kPassword});
    }

    // The relative part is joined with a backslash and may contain backslashes of its own.
    std::string Unc(const std::string& relative) const { return server_->ShareUnc() + "\\" + relative; }

    // Points at the shared static server and does not own it.
    const SambaServer* server_ = nullptr;
    std::unique_ptr<BackupStorage> storage_;
};

// A 3,000,000-byte file is written as two Write calls of 1,500,000 bytes each, and it takes many
// 70000-byte reads to come back.
TEST_F(SmbShare, WritesReadsListsAndRemovesAFile) {
    const std::string path = Unc("nightly\\web\\site.tsrobak");
    const std::string bytes = Pattern(3'000'000, 7);
    {
        const auto writer = storage_->Create(path);
        writer->Write(bytes.data(), bytes.size() / 2);
        writer->Write(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
        // Until Commit the file is only a temporary one beside the target.
        EXPECT_FALSE(fs::exists(server_->ShareFolder() / "nightly/web/site.tsrobak"));
        writer->Commit();
    }
    EXPECT_EQ(ReadAll(*storage_, path), bytes);
    // Exactly one file on disk after Commit shows that the temporary file became the target rather
    // than remaining beside it.
    EXPECT_EQ(FilesOnDisk(server_->ShareFolder()), std::vector<std::string>{"nightly/web/site.tsrobak"});

    const auto files = storage_->List(Unc("nightly\\web"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "site.tsrobak");
    EXPECT_EQ(files[0].size, bytes.size());
    EXPECT_FALSE(files[0].folder);
    // The modification time must be within 120 seconds of the test's clock.
    EXPECT_NEAR(static_cast<double>(files[0].modified), static_cast<double>(std::time(nullptr)), 120);
    // Listing accepts forward slashes and a trailing separator. It returns only the direct child
    // folder "web", not the file below it.
    const auto folders = storage_->List(server_->ShareUnc() + "/nightly/");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, "web");
    EXPECT_TRUE(folders[0].folder);

    storage_->Remove(path);
    EXPECT_TRUE(storage_->List(Unc("nightly\\web")).empty());
    EXPECT_TRUE(FilesOnDisk(server_->ShareFolder()).empty());
    EXPECT_NO_THROW(storage_->Remove(path)) << "a file already gone is not an error";
    // Listing a folder that was never made gives an empty list, not an error.
    EXPECT_TRUE(storage_->List(Unc("never\\made")).empty());
    // Opening a removed file fails with WBEM_E_NOT_FOUND.
    EXPECT_EQ(FailureOf([&] { storage_->Open(path); }).Code(), WBEM_E_NOT_FOUND);
}

TEST_F(SmbShare, AnExistingFileIsReplacedOnlyByACommittedWriter) {
    const std::string path = Unc("repo.tsrobak");
    WriteFile(*storage_, path, "first version");
    {
        // The writer is destroyed without Commit, which must leave the old content in place and no
        // temporary file behind.
        const auto abandoned = storage_->Create(path);
        abandoned->Write("half of a second", 16);
    }
    EXPECT_EQ(ReadAll(*storage_, path), "first version");
    EXPECT_EQ(FilesOnDisk(server_->ShareFolder()), std::vector<std::string>{"repo.tsrobak"});

    // A committed writer replaces the file, still leaving a single file on disk.
    WriteFile(*storage_, path, "second version");
    EXPECT_EQ(ReadAll(*storage_, path), "second version");
    EXPECT_EQ(FilesOnDisk(server_->ShareFolder()), std::vector<std::string>{"repo.tsrobak"});
}

// One storage object used by several threads at once (the job service backs up repositories in
// parallel): its libsmbclient context must be used by one at a time.
TEST_F(SmbShare, OneStorageServesSeveralThreads) {
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the results need no locking. Exceptions are caught
    // inside the thread because one that escapes a std::thread function ends the program.
    std::vector<std::string> failures(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            try {
                const std::string path = Unc("parallel\\file" + std::to_string(t));
                // Seeding each file with its thread number means data crossing between threads
                // shows up as a mismatch.
                const std::string bytes = Pattern(400'000, static_cast<char>(t));
                const auto writer = storage_->Create(path);
                // 400000 bytes go as exactly 100 writes of 4000 bytes, which interleaves many
                // calls on the shared storage.
                for (std::size_t offset = 0; offset < bytes.size(); offset += 4000) {
                    writer->Write(bytes.data() + offset, 4000);
                }
                writer->Commit();
                if (ReadAll(*storage_, path) != bytes) failures[t] = "file " + std::to_string(t) + " differs";
            } catch (const std::exception& error) {
                failures[t] = error.what();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    // Each of the four threads must have left its own file.
    EXPECT_EQ(storage_->List(Unc("parallel")).size(), 4u);
}

TEST_F(SmbShare, UnreachableRefusedOrMissingDestinationsAreToldApartAndLeaveNothing) {
    // This uses the real share name on a port where no one listens, so only reachability differs
    // from the working destination.
    const std::string noServer = "\\\\127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + "\\" +
                                 SambaServer::kShare;
    // This uses the real server's port with a share it does not have.
    const std::string missingShare = "\\\\127.0.0.1:" + std::to_string(server_->Port()) + "\\no-such-share";
    struct Case {
        const char* name;
        std::optional<StorageCredential> credential;
        std::string folder;
        HRESULT code;
        const char* says;
    };
    // Each case gives the code expected from all four operations and text the description must
    // contain.
    const std::vector<Case> cases = {
        {"wrong password", StorageCredential{SambaServer::kUser, "not-the-password"}, server_->ShareUnc(),
         E_ACCESSDENIED, "user name or password is wrong"},
        {"unknown user", StorageCredential{"intruder", SambaServer::kPassword}, server_->ShareUnc(), E_ACCESSDENIED,
         "user name or password is wrong"},
        {"no credential", std::nullopt, server_->ShareUnc(), E_ACCESSDENIED, "server's own account"},
        {"missing share", StorageCredential{SambaServer::kUser, SambaServer::kPassword}, missingShare,
         HResultFromWin32(67), "The share 'no-such-share' does not exist on the server '127.0.0.1'."},
        {"no server", StorageCredential{SambaServer::kUser, SambaServer::kPassword}, noServer, HResultFromWin32(53),
         "cannot be reached"},
    };
    for (const Case& c : cases) {
        const auto storage = provider::backup::SmbStorage(c.credential);
        const std::string file = c.folder + "\\folder\\repo.tsrobak";
        for (const auto& action : std::vector<std::function<void()>>{[&] { storage->Create(file); },
                                                                     [&] { storage->Open(file); },
                                                                     [&] { storage->List(c.folder); },
                                                                     [&] { storage->Remove(file); }}) {
            const ProviderError error = FailureOf(action);
            EXPECT_EQ(error.Code(), c.code) << c.name << ": " << error.Description();
            // Every one of these failures is classed as a destination problem.
            EXPECT_EQ(error.ProbableReason(), provider::backup::kReasonDestination) << c.name;
            EXPECT_NE(error.Description().find(c.says), std::string::npos) << c.name << ": " << error.Description();
            // The share password never appears in the description or the details.
            EXPECT_EQ((error.Description() + error.Details()).find(SambaServer::kPassword), std::string::npos);
        }
    }
    // The share stays empty, so no failed Create left a folder or temporary file.
    EXPECT_TRUE(fs::is_empty(server_->ShareFolder()));
}

// The provider's own methods with a credential: a backup written to the share is read back by
// GetBackup and restored, and a refused logon on restore creates nothing.
class SmbBackups : public BackupFixture {
protected:
    void SetUp() override { USE_SAMBA_SERVER(server_); }

    // Builds a Tessaro_Credential instance holding the server's user name and the given password.
    wmi::Object Credential(const std::string& password) {
        wmi::Object credential = services_->GetClass("Tessaro_Credential")->SpawnInstance();
        credential.Put("UserName", wmi::Value::String(SambaServer::kUser));
        credential.Put("Password", wmi::Value::String(password));
        return credential;
    }
    // Takes the method's input parameters and adds the credential as an embedded object.
    wmi::Object WithCredential(const std::string& cls, const std::string& method, const std::string& password) {
        wmi::Object in = In(cls, method);
        in.Put("Credential", wmi::Value::EmbeddedObject(Credential(password)));
        return in;
    }

    const SambaServer* server_ = nullptr;
};

TEST_F(SmbBackups, ABackupOnAShareIsDescribedAndRestoredWithItsCredential) {
    MakeRepository("site", 120);
    const std::string file = server_->ShareUnc() + "\\nightly\\site.tsrobak";

    // The backup goes to the share with the right credential, the encryption method 2 and a file
    // password.
    wmi::Object backup = WithCredential("Tessaro_Repository", "BackupRepository", SambaServer::kPassword);
    backup.Put("BackupPath", wmi::Value::String(file));
    backup.Put("EncryptionMethod", wmi::Value::UInt32(2));
    backup.Put("EncryptionPassword", wmi::Value::String("file password"));
    services_->ExecMethod(PathOf("site"), "BackupRepository", backup, {});
    EXPECT_EQ(FilesOnDisk(server_->ShareFolder()), std::vector<std::string>{"nightly/site.tsrobak"});

    // GetBackup reads the file over the share with the same credential and file password, and
    // returns its description as ReturnValue.
    wmi::Object get = WithCredential("Tessaro_RepositoryBackup", "GetBackup", SambaServer::kPassword);
    get.Put("Path", wmi::Value::String(file));
    get.Put("EncryptionPassword", wmi::Value::String("file password"));
    const wmi::Object description =
        services_->ExecMethod("Tessaro_RepositoryBackup", "GetBackup", get, {}).Get("ReturnValue").GetObject();
    EXPECT_EQ(description.Get("RepositoryName").GetString(), "site");

    auto restore = [&](const std::string& name, const std::string& sharePassword) {
        wmi::Object in = WithCredential("Tessaro_Repository", "RestoreRepository", sharePassword);
        in.Put("Name", wmi::Value::String(name));
        in.Put("BackupPath", wmi::Value::String(file));
        in.Put("EncryptionPassword", wmi::Value::String("file password"));
        services_->ExecMethod("Tessaro_Repository", "RestoreRepository", in, {});
    };
    // Root entries are captured before the refused restore, so the test can show that it created
    // nothing.
    const std::vector<std::string> before = RootEntries();
    // The file password is right but the share password is wrong.
    const CallError refused = ErrorOf([&] { restore("site-refused", "not the share password"); });
    EXPECT_EQ(refused.reason, provider::backup::kReasonDestination) << refused.description;
    EXPECT_NE(refused.description.find("user name or password is wrong"), std::string::npos) << refused.description;
    EXPECT_EQ(RootEntries(), before);

    // With the right share password, the restored copy verifies and dumps the same as the
    // original.
    restore("site-copy", SambaServer::kPassword);
    ExpectVerifies("site-copy");
    EXPECT_EQ(Dump("site-copy"), Dump("site"));
}

} // namespace
} // namespace provider_test
