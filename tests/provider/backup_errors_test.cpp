// Backup files that cannot be restored and names that cannot be used: each gives a clear error
// the console can act on, and nothing is created in the repositories root.

#include "provider/backup/backup_engine.h"
#include "tests/provider/backup_fixture.h"

namespace provider_test {
namespace {

namespace fs = std::filesystem;
using wmi::Object;
using wmi::Value;

// Each test starts from a repository "docs" of 40 generated revisions and two backups of it: one
// with method 0 and no password, and one with method 2 and a password. The tests cut, alter or
// restore these two files.
class BackupErrors : public BackupFixture {
protected:
    BackupErrors() {
        MakeRepository("docs", 40);
        Backup("docs", "C:\\Backups\\plain.tsrobak");
        // The password given here is the one that later restores and GetBackup calls must repeat;
        // the cases that use any other password, or none, expect access to be refused.
        Backup("docs", "C:\\Backups\\secret.tsrobak", 2, "right");
    }

    // Copies `bytes` of the backup file `from` to `to` (all when `size` is npos).
    void Cut(const std::string& from, const std::string& to, std::size_t size) {
        std::ifstream in(Local("Backups/" + from), std::ios::binary);
        // The whole file is read into memory. substr(0, size) keeps every byte when size is npos
        // or larger than the file, so Cut then makes a full copy.
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        // The temporary ofstream truncates `to` before writing, so an older file of that name
        // leaves nothing behind.
        std::ofstream(Local("Backups/" + to), std::ios::binary) << bytes.substr(0, size);
    }

    // Builds the console form of a path under C:\Backups, which Local maps onto the fixture's
    // default drive.
    std::string FileOf(const std::string& name) const { return "C:\\Backups\\" + name; }
};

TEST_F(BackupErrors, BadFilesAndNamesFailClearlyAndCreateNothing) {
    // Both cuts are measured from the plain file's size. The plain copy loses its last 100 bytes,
    // and the encrypted copy keeps only its first size/2 bytes.
    const auto size = fs::file_size(Local("Backups/plain.tsrobak"));
    Cut("plain.tsrobak", "truncated.tsrobak", size - 100);
    Cut("secret.tsrobak", "truncated-secret.tsrobak", size / 2);
    // A text file with the backup extension, so the extension alone cannot make it pass as a
    // backup; it must fail with "not a repository backup file".
    std::ofstream(Local("Backups/notes.tsrobak")) << "Just some notes, not a backup at all.\n";
    {
        // One byte changed in the middle of a plain file.
        std::fstream file(Local("Backups/plain.tsrobak"), std::ios::in | std::ios::out | std::ios::binary);
        // The altered file is a full copy, so plain.tsrobak stays intact for the name and path
        // cases that restore it.
        Cut("plain.tsrobak", "flipped.tsrobak", std::string::npos);
        // Opening with in|out keeps the copied contents; out alone would truncate the file to
        // nothing before the byte is written.
        std::fstream flipped(Local("Backups/flipped.tsrobak"), std::ios::in | std::ios::out | std::ios::binary);
        flipped.seekp(static_cast<std::streamoff>(size / 2));
        flipped.put('\x5a');
    }
    // `what` labels each case in the failure trace. `code`, `reason` and `says` are the expected
    // HRESULT, the ProbableReason and a substring of the description. A reason of 0 also matches
    // an error object that carries no ProbableReason, since ErrorOf leaves 0 then.
    struct Case {
        const char* what;
        std::string name;
        std::string file;
        std::optional<std::string> password;
        HRESULT code;
        std::uint32_t reason;
        const char* says;
    };
    // The file cases use a free name, "a". The name cases use the good plain file, so each check
    // is reached on its own. "docs" collides with the fixture's repository, and the last case has
    // a valid name but ".." inside the file path.
    const std::vector<Case> cases = {
        {"no password", "a", FileOf("secret.tsrobak"), std::nullopt, WBEM_E_ACCESS_DENIED, 15, "encrypted"},
        {"wrong password", "a", FileOf("secret.tsrobak"), "wrong", WBEM_E_ACCESS_DENIED, 16, "password"},
        {"truncated", "a", FileOf("truncated.tsrobak"), std::nullopt, WBEM_E_FAILED, 0, "damaged or incomplete"},
        {"truncated encrypted", "a", FileOf("truncated-secret.tsrobak"), "right", WBEM_E_FAILED, 0,
         "damaged or incomplete"},
        {"altered", "a", FileOf("flipped.tsrobak"), std::nullopt, WBEM_E_FAILED, 0, "damaged or incomplete"},
        {"another kind of file", "a", FileOf("notes.tsrobak"), std::nullopt, WBEM_E_FAILED, 0,
         "not a repository backup file"},
        {"missing file", "a", FileOf("missing.tsrobak"), std::nullopt, WBEM_E_NOT_FOUND, 8, "does not exist"},
        {"dot-dot name", "..", FileOf("plain.tsrobak"), std::nullopt, WBEM_E_INVALID_PARAMETER, 0, "Invalid"},
        {"name with a separator", "a/b", FileOf("plain.tsrobak"), std::nullopt, WBEM_E_INVALID_PARAMETER, 0, "Invalid"},
        {"existing name", "docs", FileOf("plain.tsrobak"), std::nullopt, WBEM_E_ALREADY_EXISTS, 0, "already exists"},
        {"dot-dot in the path", "a", "C:\\Backups\\..\\Backups\\plain.tsrobak", std::nullopt,
         WBEM_E_INVALID_PARAMETER, 8, "not an absolute path"},
    };
    // A snapshot of the repositories root, work folders included. Comparing it after every failed
    // call shows that no partial repository or work folder was left behind.
    const auto before = RootEntries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // If Restore succeeds, ErrorOf records a failure and returns an empty CallError, so the
        // expectations below fail as well.
        const CallError error = ErrorOf([&] { Restore(c.name, c.file, c.password); });
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_NE(error.description.find(c.says), std::string::npos) << error.description;
        EXPECT_EQ(RootEntries(), before);
    }
    // The good files were not spoiled by the attempts.
    Restore("fine", FileOf("secret.tsrobak"), "right");
    ExpectVerifies("fine");
}

TEST_F(BackupErrors, GetBackupAsksForThePasswordTheConsoleExpects) {
    // The password property is set only when one is given, so nullopt sends the call with
    // EncryptionPassword absent. The lambda returns the ReturnValue object of GetBackup.
    auto get = [&](const std::string& file, const std::optional<std::string>& password) {
        Object in = In("Tessaro_RepositoryBackup", "GetBackup");
        in.Put("Path", Value::String(file));
        if (password) in.Put("EncryptionPassword", Value::String(*password));
        return services_->ExecMethod("Tessaro_RepositoryBackup", "GetBackup", in, {}).Get("ReturnValue").GetObject();
    };
    EXPECT_EQ(ErrorOf([&] { get(FileOf("secret.tsrobak"), std::nullopt); }).reason, 15u);
    // "Right" differs from the real password only in case, and it is still refused with the
    // wrong-password reason.
    EXPECT_EQ(ErrorOf([&] { get(FileOf("secret.tsrobak"), "Right"); }).reason, 16u);
    EXPECT_EQ(get(FileOf("secret.tsrobak"), "right").Get("RepositoryName").GetString(), "docs");
    // A plain file needs no password and ignores one.
    EXPECT_EQ(get(FileOf("plain.tsrobak"), "anything").Get("RepositoryName").GetString(), "docs");
}

TEST_F(BackupErrors, ACancelledOrFailedBackupLeavesNoFile) {
    // An encrypted backup without a password is refused before anything is written.
    const CallError noPassword = ErrorOf([&] { Backup("docs", "C:\\Backups\\nopw.tsrobak", 1); });
    EXPECT_EQ(noPassword.reason, 15u);
    // Method 3 is refused as an invalid parameter even though a password is given.
    const CallError badMethod = ErrorOf([&] { Backup("docs", "C:\\Backups\\m.tsrobak", 3, "x"); });
    EXPECT_EQ(badMethod.code, WBEM_E_INVALID_PARAMETER);
    // A path without a drive gives the same reason as the "not an absolute path" restore case.
    const CallError relative = ErrorOf([&] { Backup("docs", "Backups\\r.tsrobak"); });
    EXPECT_EQ(relative.reason, 8u);

    // The engine is called directly, with no database and an empty conf, so that a cancel callback
    // can be passed to it.
    provider::backup::RepositorySource source{layout_.repositories, "docs", nullptr, {}};
    provider::backup::BackupOptions options;
    int polls = 0;
    // The callback answers false for the first five polls and true from the sixth on. The backup
    // is therefore cancelled after it has started, and it must throw a ProviderError.
    options.cancelled = [&] { return ++polls > 5; };
    EXPECT_THROW(provider::backup::BackupToFile(source, Local("Backups/cancelled.tsrobak").string(), options),
                 provider::ProviderError);
    std::vector<std::string> files;
    // After the refused and the cancelled backups, only the fixture's two files are in the folder:
    // no partial or temporary file remains.
    for (const auto& entry : fs::directory_iterator(Local("Backups"))) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"plain.tsrobak", "secret.tsrobak"}));
    EXPECT_EQ(RootEntries(), std::vector<std::string>{"docs"});
}

TEST_F(BackupErrors, VerificationFindsADamagedRevision) {
    // The intact repository must pass first, since VerifyRepository throws on failure; a later
    // throw is therefore caused by the damage alone.
    provider::backup::VerifyRepository(Folder("docs"), {}, {});
    {
        // Revision 20's file of the FSFS layout (shards of 1,000), damaged in its middle.
        std::fstream revision(Folder("docs") / "db" / "revs" / "0" / "20", std::ios::in | std::ios::out | std::ios::binary);
        // The file is opened with in|out, so it is not truncated, and 8 bytes from offset 40 on
        // are overwritten in place.
        revision.seekp(40);
        revision.write("garbage!", 8);
    }
    try {
        provider::backup::VerifyRepository(Folder("docs"), {}, {});
        // Reached only if the damaged repository passed; the catch checks that the error names a
        // failed verification.
        ADD_FAILURE() << "the damage was not found";
    } catch (const provider::ProviderError& error) {
        EXPECT_NE(error.Description().find("failed verification"), std::string::npos) << error.Description();
    }
    // Verification, whether it passes or fails, leaves nothing new in the repositories root.
    EXPECT_EQ(RootEntries(), std::vector<std::string>{"docs"});
}

} // namespace
} // namespace provider_test
