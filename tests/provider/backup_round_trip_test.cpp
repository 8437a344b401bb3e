// Backups of repositories and their restores, through the provider's methods and checked with
// the Subversion command-line programs: the restored history is byte for byte the original's,
// and the server's settings of the repository come back with it.

#include "provider/auth/account_store.h"
#include "provider/backup/backup_engine.h"
#include "provider/web/web_access.h"
#include "tests/provider/backup_fixture.h"
#include "tests/provider/permission_objects.h"

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
using wmi::Object;
using wmi::Value;

// An account identifier used both as a rule holder and as a delegation manager; only its text is
// compared after a restore.
constexpr char kSid[] = "S-1-5-21-1-2-3-1000";
// Hook content written into the repository, so the restore must bring back files that Subversion
// does not keep in its history.
constexpr char kHook[] = "#!/bin/sh\necho checked\n";

// Adds to the backup fixture the writing of a repository's server settings, their reading back as
// one text, and the comparison of two repositories.
class Backups : public BackupFixture {
protected:
    Object Account(const std::string& cls, const std::string& property, const std::string& value) {
        return AccountObject(*services_, cls, property, value);
    }
    // One permission entry: the account object together with an access level.
    Object Entry(const Object& account, std::uint32_t level) { return PermissionEntryObject(*services_, account, level); }

    // Rules in two authorization sets, the second one active, delegation on, and a hook script.
    void GiveSettings(const std::string& name) {
        // The user is created before the rules, so the rules below can name it.
        Object user = In("Tessaro_User", "Create");
        user.Put("Name", Value::String("alice"));
        user.Put("Password", Value::String("pw-alice"));
        services_->ExecMethod("Tessaro_User", "Create", user, {});
        // Calls SetSecurity on one path of the repository, replacing its entries in the given
        // authorization set.
        auto set = [&](const std::string& path, std::vector<Object> entries, std::uint32_t authorizationSet) {
            Object in = In("Tessaro_Repository", "SetSecurity");
            in.Put("Path", Value::String(path));
            in.Put("Permissions", Value::ObjectArray(std::move(entries)));
            in.Put("AuthorizationSet", Value::UInt32(authorizationSet));
            services_->ExecMethod(PathOf(name), "SetSecurity", in, {});
        };
        set("/", {Entry(Account("Tessaro_User", "Name", "alice"), 2),
                  Entry(Account("Tessaro_WindowsAccount", "SID", kSid), 1)}, 1);
        set("/trunk", {Entry(Account("Tessaro_User", "Name", "alice"), 1)}, 2);
        // Set 2 becomes active, so a restore that kept only the default set would show a different
        // "active" line.
        Object active = In("Tessaro_Repository", "SetActiveAuthorizationSet");
        active.Put("AuthorizationSet", Value::UInt32(2));
        services_->ExecMethod(PathOf(name), "SetActiveAuthorizationSet", active, {});
        Object delegation = In("Tessaro_Repository", "SetDelegationSettings");
        delegation.Put("Enabled", Value::Boolean(true));
        delegation.Put("Managers", Value::ObjectArray({Account("Tessaro_WindowsAccount", "SID", kSid)}));
        services_->ExecMethod(PathOf(name), "SetDelegationSettings", delegation, {});
        // The hook is written straight into the repository folder, not through the provider.
        // permissions replaces the mode with owner read, write and execute only.
        std::ofstream(Folder(name) / "hooks" / "pre-commit") << kHook;
        fs::permissions(Folder(name) / "hooks" / "pre-commit", fs::perms::owner_all);
    }

    // Everything GiveSettings set, as one text to compare.
    std::string Settings(const std::string& name) {
        std::string text;
        // Each path is read from the set it was written to, in a fixed order, and each entry
        // becomes " Class/key=level", for example " Tessaro_User/alice=2". The entries keep the
        // order GetSecurity returns.
        for (const auto& [path, authorizationSet] : {std::pair{"/", 1u}, std::pair{"/trunk", 2u}}) {
            Object in = In("Tessaro_Repository", "GetSecurity");
            in.Put("Path", Value::String(path));
            in.Put("AuthorizationSet", Value::UInt32(authorizationSet));
            text += std::string(path) + ":";
            const Object out = services_->ExecMethod(PathOf(name), "GetSecurity", in, {});
            for (const auto& entry : out.Get("Permissions").GetObjectArray()) {
                const Object& account = entry.Get("Account").GetObject();
                text += " " + account.ClassName() + "/" +
                        account.Get(account.ClassName() == "Tessaro_User" ? "Name" : "SID").GetString() + "=" +
                        std::to_string(entry.Get("AccessLevel").GetUInt32());
            }
            text += "\n";
        }
        text += "active " +
                std::to_string(services_->GetInstance(PathOf(name)).Get("ActiveAuthorizationSet").GetUInt32()) + "\n";
        const Object delegation =
            services_->ExecMethod(PathOf(name), "GetDelegationSettings", In("Tessaro_Repository", "GetDelegationSettings"), {});
        text += std::string("delegation ") + (delegation.Get("Enabled").GetBoolean() ? "on" : "off");
        for (const auto& manager : delegation.Get("Managers").GetObjectArray()) text += " " + manager.Get("SID").GetString();
        std::ifstream hook(Folder(name) / "hooks" / "pre-commit");
        text += "\nhook " + std::string(std::istreambuf_iterator<char>(hook), {});
        struct stat info {};
        // "(executable)" is added only when stat succeeds and the owner execute bit is set, so the
        // comparison also checks that the restore kept that bit.
        if (::stat((Folder(name) / "hooks" / "pre-commit").c_str(), &info) == 0 && (info.st_mode & S_IXUSR)) {
            text += "(executable)";
        }
        return text;
    }

    void ExpectSameRepository(const std::string& original, const std::string& restored) {
        // The copy is verified first, then its full dump must match the original's byte for byte,
        // and its settings text must match too.
        ExpectVerifies(restored);
        EXPECT_EQ(Dump(original), Dump(restored));
        EXPECT_EQ(Settings(original), Settings(restored));
    }
};

TEST_F(Backups, FullBackupRestoresTheSameHistoryAndSettingsPlainAndEncrypted) {
    // With 500 revisions, trunk is copied to a branch at each of revisions 50, 100, …, 500.
    MakeRepository("source", 500);
    GiveSettings("source");
    ASSERT_EQ(Youngest("source"), 500u);
    // Checks that GiveSettings took effect, so the later equality is not between two texts that
    // are both empty of rules.
    ASSERT_NE(Settings("source").find("alice=2"), std::string::npos) << Settings("source");
    struct Case {
        const char* file;
        std::uint32_t method;
        std::optional<std::string> password;
    };
    // One backup without encryption and one with method 2 and a password. Each case restores into
    // its own name.
    for (const Case& c : {Case{"plain.tsrobak", 0, std::nullopt}, Case{"secret.tsrobak", 2, "s3cret pass"}}) {
        SCOPED_TRACE(c.file);
        const std::string file = std::string("C:\\Backups\\") + c.file;
        Backup("source", file, c.method, c.password);
        const std::string restored = c.method == 0 ? "plain-copy" : "secret-copy";
        const Object repository = Restore(restored, file, c.password);
        EXPECT_EQ(repository.Get("Name").GetString(), restored);
        // The restored repository holds every revision loaded into the source.
        EXPECT_EQ(repository.Get("TotalRevisions").GetUInt32(), 500u);
        ExpectSameRepository("source", restored);
    }
    // Nothing of the repository can be read in the encrypted file: not its name, UUID, paths or logs.
    std::ifstream in(Local("Backups/secret.tsrobak"), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The first 36 characters of svnlook's output are the UUID without its newline.
    const std::string uuid = Shell("svnlook uuid " + Quote(Folder("source").string())).text.substr(0, 36);
    // A byte search over the whole file for the repository's name, its UUID, a path and a user
    // name.
    for (const std::string& secret : {std::string("source"), uuid, std::string("trunk"), std::string("alice")}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    }
}

TEST_F(Backups, GetBackupAndExtractReadTheFile) {
    MakeRepository("docs", 30);
    // Method 1 with a password; GetBackup and the extraction must pass the same password to read
    // the file.
    Backup("docs", "C:\\Backups\\docs.tsrobak", 1, "pw");
    Object in = In("Tessaro_RepositoryBackup", "GetBackup");
    in.Put("Path", Value::String("C:\\Backups\\docs.tsrobak"));
    in.Put("EncryptionPassword", Value::String("pw"));
    const Object description = services_->ExecMethod("Tessaro_RepositoryBackup", "GetBackup", in, {})
                                   .Get("ReturnValue")
                                   .GetObject();
    EXPECT_EQ(description.Get("RepositoryName").GetString(), "docs");
    EXPECT_EQ(description.Get("Path").GetString(), "C:\\Backups\\docs.tsrobak");

    Object extract = In("Tessaro_Repository", "ExtractRepositoryBackup");
    extract.Put("DestinationPath", Value::String("C:\\Elsewhere\\docs-copy"));
    extract.Put("BackupPath", Value::String("C:\\Backups\\docs.tsrobak"));
    extract.Put("EncryptionPassword", Value::String("pw"));
    // The parent of the destination is created before the call.
    fs::create_directories(Local("Elsewhere"));
    const Object external = services_->ExecMethod("Tessaro_Repository", "ExtractRepositoryBackup", extract, {})
                                .Get("ReturnValue")
                                .GetObject();
    EXPECT_EQ(external.Get("Path").GetString(), "C:\\Elsewhere\\docs-copy");
    // The extracted copy is reported as an external repository with Type 0.
    EXPECT_EQ(external.Get("Type").GetUInt32(), 0u);
    const fs::path copy = Local("Elsewhere/docs-copy");
    EXPECT_EQ(Shell("svnadmin verify -q " + Quote(copy.string())).status, 0);
    EXPECT_EQ(Shell("svnadmin dump -q " + Quote(copy.string())).text, Dump("docs"));
    // Only the extracted folder is left; its work folder went.
    EXPECT_EQ(std::distance(fs::directory_iterator(Local("Elsewhere")), fs::directory_iterator()), 1);
    // An extraction does not list the copy among the repositories.
    EXPECT_FALSE(fs::exists(Folder("docs-copy")));
}

TEST_F(Backups, AChainOfIncrementalBackupsRestoresFromItsNewestFile) {
    MakeRepository("chain", 300);
    GiveSettings("chain");
    // The source is built by hand, with the provider's database and conf folder, so the engine can
    // also store the repository's settings.
    provider::backup::RepositorySource source;
    source.repositoriesRoot = layout_.repositories;
    source.name = "chain";
    source.database = &server_->Context()->Db();
    source.conf = provider::auth::ConfFolder(layout_.root);
    provider::backup::BackupOptions options;
    options.encryption = provider::backup::Encryption::Aes256;
    options.password = "chain pw";
    const std::string folder = Local("Jobs").string();

    // The same folder is used for every call. The later calls continue from the files already
    // there, with each file starting after the youngest revision the previous one holds.
    const auto full = provider::backup::BackupToFolder(source, folder, true, options);
    EXPECT_FALSE(full.incremental);  // nothing to continue yet
    // Revisions 301 to 400 follow the 300 loaded first, so the first incremental backup starts at
    // 301.
    AddRevisions("chain", 100, 301);
    const auto first = provider::backup::BackupToFolder(source, folder, true, options);
    AddRevisions("chain", 100, 401);
    const auto second = provider::backup::BackupToFolder(source, folder, true, options);
    ASSERT_TRUE(first.incremental && second.incremental);
    EXPECT_EQ(first.firstRevision, 301u);
    EXPECT_EQ(second.firstRevision, 401u);
    EXPECT_EQ(second.youngest, 500u);
    // An incremental file holds only its new revisions, so it is smaller than the full backup of
    // 300.
    EXPECT_LT(fs::file_size(second.path), fs::file_size(full.path));
    const auto files = provider::backup::ListBackups(folder, "chain", "chain pw", std::nullopt);
    ASSERT_EQ(files.size(), 3u);
    // The entry at index 2 names the full backup's file as its chain start.
    EXPECT_EQ(files[2].chainStart, fs::path(full.path).filename().string());

    // Only the newest file is named; the restore must take the earlier files of its chain from the
    // same folder.
    const std::string newest = "C:\\Jobs\\" + fs::path(second.path).filename().string();
    Restore("restored", newest, "chain pw");
    ExpectSameRepository("chain", "restored");

    // A middle file replaced by another backup breaks the chain: refused, nothing made.
    const auto other = provider::backup::BackupToFile(source, Local("other.tsrobak").string(), options);
    // A full backup of the same repository overwrites the first incremental file, so the chain's
    // middle link belongs to another backup.
    fs::copy_file(other.path, first.path, fs::copy_options::overwrite_existing);
    const auto before = RootEntries();
    const CallError broken = ErrorOf([&] { Restore("broken", newest, "chain pw"); });
    EXPECT_NE(broken.description.find("chain"), std::string::npos) << broken.description;
    // The refused restore leaves the repositories root exactly as it was.
    EXPECT_EQ(RootEntries(), before);
}

TEST_F(Backups, ABackupTakenWhileClientsCommitIsConsistent) {
    MakeRepository("busy", 200);
    const std::string url = "file://" + Folder("busy").string();
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::thread committer([&] {
        for (int i = 0; !stop; ++i) {
            const Output mkdir = Shell("svn mkdir -q -m 'Busy " + std::to_string(i) + "' " + Quote(url + "/trunk/d" + std::to_string(i)));
            if (mkdir.status == 0) ++commits;
        }
    });
    while (commits < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Backup("busy", "C:\\Backups\\busy.tsrobak");
    // Read after the backup returns: the number of commits counted up to its end.
    const int during = commits;
    stop = true;
    committer.join();
    // More than three commits means at least one finished after the wait above ended.
    ASSERT_GT(commits.load(), 3) << "no commits while the backup ran";

    Restore("busy-copy", "C:\\Backups\\busy.tsrobak");
    ExpectVerifies("busy-copy");
    const std::uint64_t youngest = Youngest("busy-copy");
    EXPECT_GE(youngest, 200u + 3u);
    // The copy must hold the 3 commits made before the backup started. The extra 1 allows for a
    // commit that reached the repository before its count was added to `commits`.
    EXPECT_LE(youngest, 200u + static_cast<std::uint64_t>(during) + 1);
    // Every revision it holds is the original's, complete.
    const std::string range = "-r 0:" + std::to_string(youngest);
    EXPECT_EQ(Dump("busy", range), Dump("busy-copy"));
}

// Run as root, a served repository is copied by the web server's account; the copy it made is
// taken over before it is read. The temporary root is opened up so that account can reach it.
TEST_F(Backups, AsRootTheWebServerAccountCopiesAServedRepository) {
    const auto account = provider::WorkerAccount();
    // The test is skipped unless it runs as root and a web server account exists.
    if (::geteuid() != 0 || !account) GTEST_SKIP() << "needs root and a web server account";
    // Every folder from the repositories root up to the temporary folder gets mode 755, so the
    // other account can reach and read the repository.
    for (fs::path folder = layout_.repositories; folder != temp_.path().parent_path(); folder = folder.parent_path()) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
    MakeRepository("served", 60);
    // What the web server writes is its own; the copy must still work and be complete.
    ASSERT_EQ(Shell("chown -R " + account->user + " " + Quote((Folder("served") / "db").string())).status, 0);
    Backup("served", "C:\\Backups\\served.tsrobak", 2, "pw");
    Restore("served-copy", "C:\\Backups\\served.tsrobak", "pw");
    ExpectVerifies("served-copy");
    EXPECT_EQ(Dump("served"), Dump("served-copy"));
    // Exactly the two repositories remain; no work folder from the backup or the restore is left.
    EXPECT_EQ(RootEntries(), (std::vector<std::string>{"served", "served-copy"}));
}

} // namespace
} // namespace provider_test
