/*
 * Tests the model's repository backup calls: BackupRepository, GetBackup, ExtractRepositoryBackup
 * and RestoreRepository. A scripted provider answers by method name, and the tests check the
 * recorded calls and in-parameters. Each operation is listed once in Operations() with its
 * expected call text and required parameters, and the version tests replay that list against
 * servers reporting versions 3.7 and 3.5. The fixture fields extractedType and restoredSet feed
 * the scripted answers, so tests change them to provoke read errors. Listener log lines show when
 * the repository-added event fires relative to failures. A real-provider test makes an encrypted
 * backup, restores it under a new name and verifies it.
 */
#include "manager/client/remote_backups.h"
#include "scripted_model_fixture.h"
#include "manager/client/display_format.h"

#include <gtest/gtest.h>

#include <functional>

using scripted_model::PollingMonitor;
using scripted_model::ScriptedModelTest;
using session_test::Catch;
using session_test::MessageOf;
using namespace wmi_fake;

namespace {

// The expected embedded Tessaro_Credential object is built from this user name and password.
const RemoteCredential kCredential{"NAS\\backup", "pw"};

class BackupProtocolTest : public ScriptedModelTest {
protected:
    // Each script fills the out-object from the call's in-parameters. GetBackup echoes Path.
    // Extract echoes DestinationPath and takes Type from extractedType. Restore echoes Name and
    // takes ActiveAuthorizationSet from restoredSet.
    BackupProtocolTest() {
        scripts["GetBackup"] = [](Object& out, const std::optional<Object>& in) {
            out.Put("ReturnValue", Value::EmbeddedObject(MakeInstance(
                                       "Tessaro_RepositoryBackup", {{"Path", in->Get("Path")},
                                                                    {"RepositoryName", Value::String("alpha")}})));
        };
        scripts["ExtractRepositoryBackup"] = [this](Object& out, const std::optional<Object>& in) {
            out.Put("ReturnValue", Value::EmbeddedObject(MakeInstance(
                                       "Tessaro_ExternalRepository",
                                       {{"Path", in->Get("DestinationPath")}, {"Type", Value::UInt32(extractedType)}})));
        };
        scripts["RestoreRepository"] = [this](Object& out, const std::optional<Object>& in) {
            Object repository = MakeInstance("Tessaro_Repository", {{"Name", in->Get("Name")},
                                                                    {"URL", Value::String("https://host/svn/copy")},
                                                                    {"InheritedOnlyPermissions", Value::Boolean(false)},
                                                                    {"ActiveAuthorizationSet", Value::UInt32(restoredSet)}});
            out.Put("ReturnValue", Value::EmbeddedObject(std::move(repository)));
        };
    }

    // Every backup operation, run with the optional password and credential.
    struct Operation {
        // This is the method-call record the scripted provider is expected to log for the
        // operation.
        const char* call;
        std::function<void(CModel&, const std::optional<std::string>&, const std::optional<RemoteCredential>&)> run;
        // The in-parameter names sent even without password or credential, in the order they are
        // sent.
        std::vector<std::string> required;
    };
    std::vector<Operation> Operations() {
        return {
            {"Tessaro_Repository.Name=\"alpha\" BackupRepository",
             [this](CModel& m, const auto& password, const auto& credential) {
                 // The encryption method is 2 when a password is given and 0 otherwise. That is
                 // why EncryptionMethod is required here even without a password.
                 m.BackupRepository("alpha", "D:\\b\\alpha.tsrobak", password ? 2 : 0, password, credential, monitor);
             },
             {"BackupPath", "EncryptionMethod"}},
            {"Tessaro_RepositoryBackup GetBackup",
             [](CModel& m, const auto& password, const auto& credential) {
                 m.GetBackup("D:\\b\\alpha.tsrobak", password, credential);
             },
             {"Path"}},
            {"Tessaro_Repository ExtractRepositoryBackup",
             [this](CModel& m, const auto& password, const auto& credential) {
                 const auto activity = m.ExtractRepositoryBackup("D:\\copy", "D:\\b\\alpha.tsrobak", password, credential);
                 // Extraction returns an activity that only advances when the monitor runs it.
                 monitor.Run(*activity);
             },
             {"DestinationPath", "BackupPath"}},
            {"Tessaro_Repository RestoreRepository",
             [this](CModel& m, const auto& password, const auto& credential) {
                 m.RestoreRepository("copy", "D:\\b\\alpha.tsrobak", password, credential, monitor);
             },
             {"Name", "BackupPath"}},
        };
    }

    PollingMonitor monitor;
    std::uint32_t extractedType = 1;
    std::uint32_t restoredSet = 2;
};

} // namespace

TEST_F(BackupProtocolTest, SendsPasswordAndCredentialOnlyWhenGiven) {
    for (const Operation& operation : Operations()) {
        SCOPED_TRACE(operation.call);
        std::vector<std::string> all = operation.required;
        // With both options given, EncryptionPassword and then Credential follow the required
        // names. Sent() is compared as an ordered list.
        all.insert(all.end(), {"EncryptionPassword", "Credential"});

        methodCalls.clear();
        operation.run(model, std::nullopt, std::nullopt);
        EXPECT_EQ(methodCalls, std::vector<std::string>{operation.call});
        EXPECT_EQ(Sent(), operation.required);

        // methodCalls is not cleared before this second run; only the parameters of this last call
        // are checked.
        operation.run(model, std::string("s3cret"), kCredential);
        EXPECT_EQ(Sent(), all);
        EXPECT_EQ(LastIn("EncryptionPassword").GetString(), "s3cret");
        EXPECT_EQ(LastIn("Credential").GetObject(),
                  MakeInstance("Tessaro_Credential",
                               {{"UserName", Value::String("NAS\\backup")}, {"Password", Value::String("pw")}}));
    }
    // The asynchronous ones report progress and carry their activity identifier.
    EXPECT_EQ(monitor.progress, std::vector<bool>(6, true));
    // Backup, extract and restore report progress in both runs of each, giving 3 × 2 = 6 entries.
    // The last call's context carries an ActivityId.
    EXPECT_EQ(scripted.provider.lastContext.count("ActivityId"), 1u);
    // The last operation in the list is the restore, whose Name was "copy".
    EXPECT_EQ(LastIn("Name").GetString(), "copy");
}

TEST_F(BackupProtocolTest, OlderServersGetNeitherEncryptionNorCredentials) {
    scripted.SetVersion("3.7");
    for (const Operation& operation : Operations()) {
        SCOPED_TRACE(operation.call);
        methodCalls.clear();
        operation.run(model, std::nullopt, std::nullopt);
        std::vector<std::string> sent = operation.required;
        // Servers at this version are not sent EncryptionMethod, so backup sends only BackupPath.
        std::erase(sent, "EncryptionMethod");
        EXPECT_EQ(Sent(), sent);

        // What such a server would silently ignore is refused before anything is sent.
        methodCalls.clear();
        const auto refused = [](const std::function<void()>& run) {
            // The S_OK instance is passed as Catch's second argument. An operation that did not
            // throw would therefore not match E_INVALIDARG.
            return Catch<ComException>(run, ComException(S_OK)).GetHResult();
        };
        EXPECT_EQ(refused([&] { operation.run(model, std::string("s3cret"), std::nullopt); }), E_INVALIDARG);
        EXPECT_EQ(refused([&] { operation.run(model, std::nullopt, kCredential); }), E_INVALIDARG);
        // Both refusals happened before any method call was recorded.
        EXPECT_TRUE(methodCalls.empty());
    }
}

TEST_F(BackupProtocolTest, ServersWithoutBackupsAreToldSoBeforeAnyCall) {
    scripted.SetVersion("3.5");
    const std::string backup = LoadText(133);
    const std::string restore = LoadText(203);
    ASSERT_TRUE(backup.starts_with("Repository backup is not supported")) << backup;
    ASSERT_TRUE(restore.starts_with("Repository restore is not supported")) << restore;
    const std::vector<Operation> operations = Operations();
    // The order follows Operations(): backup gets the backup text, and GetBackup, extract and
    // restore all get the restore text.
    const std::string expected[] = {backup, restore, restore, restore};
    for (std::size_t index = 0; index < operations.size(); ++index) {
        SCOPED_TRACE(operations[index].call);
        EXPECT_EQ(MessageOf([&] { operations[index].run(model, std::nullopt, std::nullopt); }), expected[index]);
    }
    // At this version, no operation sends anything to the server.
    EXPECT_TRUE(methodCalls.empty());
}

TEST_F(BackupProtocolTest, ReadsWhatTheBackupCallsReturn) {
    EXPECT_EQ(model.GetBackup("D:\\b\\alpha.tsrobak", std::nullopt, std::nullopt),
              (RemoteBackupFileInfo{"D:\\b\\alpha.tsrobak", "alpha"}));

    const auto extraction = model.ExtractRepositoryBackup("D:\\copy", "D:\\b\\alpha.tsrobak", std::nullopt, std::nullopt);
    monitor.Run(*extraction);
    // Type 1 is accepted and returned together with the destination path.
    EXPECT_EQ(extraction->GetResult(), (RemoteExternalRepositoryInfo{"D:\\copy", 1}));
    extractedType = 3;
    const auto strange = model.ExtractRepositoryBackup("D:\\copy", "D:\\b\\alpha.tsrobak", std::nullopt, std::nullopt);
    monitor.Run(*strange);
    // The bad Type is only reported when the result is read, not when the extraction is started.
    EXPECT_EQ(MessageOf([&] { strange->GetResult(); }), "Unexpected value of the 'Type' property (3).");
    // Extraction fires no repository-added event.
    EXPECT_TRUE(log.lines.empty());

    const RemoteRepositoryInfo restored = model.RestoreRepository("copy", "D:\\b\\alpha.tsrobak", std::nullopt,
                                                                  std::nullopt, monitor);
    EXPECT_EQ(restored.name, "copy");
    EXPECT_EQ(restored.activeAuthorizationSet, 2u);
    // A successful restore tells the listener of the new repository exactly once.
    EXPECT_EQ(log.lines, std::vector<std::string>{"added copy"});
}

TEST_F(BackupProtocolTest, RestoreTellsOfTheRepositoryOnlyOnceItExists) {
    // The working script is kept so it can be put back after the failure case.
    const Script restore = scripts["RestoreRepository"];
    // A failed restore creates nothing: no event.
    scripts["RestoreRepository"] = [](Object&, const std::optional<Object>&) -> void {
        // The failure's text becomes the model's error message as is.
        throw CallFailure(WBEM_E_FAILED, "The backup file is damaged.", ExtendedError("The backup file is damaged.", "s", "d", 0));
    };
    EXPECT_EQ(MessageOf([&] { model.RestoreRepository("copy", "D:\\b\\x.tsrobak", std::nullopt, std::nullopt, monitor); }),
              "The backup file is damaged.");
    EXPECT_TRUE(log.lines.empty());

    // A restored repository whose record cannot be read still exists: the event comes first.
    scripts["RestoreRepository"] = restore;
    // A set value of 9 makes reading the restored record fail. The "added copy" line shows the
    // event fired before that read.
    restoredSet = 9;
    EXPECT_EQ(MessageOf([&] { model.RestoreRepository("copy", "D:\\b\\x.tsrobak", std::nullopt, std::nullopt, monitor); }),
              "Unexpected value of the 'ActiveAuthorizationSet' property (9).");
    EXPECT_EQ(log.lines, std::vector<std::string>{"added copy"});
}

#ifdef TESSARO_HAVE_PROVIDER
#include "real_model_fixture.h"

#include <cstdlib>

using BackupsOnRealProvider = real_model::RealModelTest;

TEST_F(BackupsOnRealProvider, EncryptedBackupRestoredUnderANewName) {
    model.CreateRepository("alpha", /*withStructure=*/true);
    std::filesystem::create_directories(DriveC() / "Backups");
    const std::string file = "C:\\Backups\\alpha.tsrobak";
    // This creates an encrypted backup with method 2; the listener has already logged "added
    // alpha".
    model.BackupRepository("alpha", file, 2, std::string("s3cret"), std::nullopt, monitor);

    // Without the password the file cannot be read; with it, it names its repository.
    const auto locked = Catch<WMIClientException>([&] { model.GetBackup(file, std::nullopt, std::nullopt); },
                                                  WMIClientException(S_OK, "", "", "", 0));
    EXPECT_EQ(locked.GetProbableReason(), 15u);
    const RemoteBackupFileInfo backup = model.GetBackup(file, std::string("s3cret"), std::nullopt);
    EXPECT_EQ(backup.repositoryName, "alpha");

    const RemoteRepositoryInfo restored =
        model.RestoreRepository("copy", backup.path, std::string("s3cret"), std::nullopt, monitor);
    EXPECT_EQ(restored.name, "copy");
    // Each repository appears once: alpha from its creation and copy from the restore.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"added alpha", "added copy"}));
    std::vector<std::string> children;
    for (const RemoteRepositoryEntry& entry : model.GetChildren("copy", "/")) children.push_back(entry.name);
    EXPECT_EQ(children, (std::vector<std::string>{"branches", "tags", "trunk"}));
    // The restored repository is checked on disk with svnadmin through the shell; its output is
    // discarded and only the exit code is tested.
    const std::string verify =
        "svnadmin verify -q '" + (server.Provider().Layout().repositories / "copy").string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(verify.c_str()), 0);

    // A name that exists is refused, and no one hears of it.
    EXPECT_THROW(model.RestoreRepository("alpha", backup.path, std::string("s3cret"), std::nullopt, monitor),
                 ComException);
    // The refused restore adds no log line, so only the two earlier entries remain.
    EXPECT_EQ(log.lines.size(), 2u);
}
#endif
