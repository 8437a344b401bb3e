// The provider's slave methods without a real master: refusals (names, the Windows kind, a
// repository that is no slave, an unknown or silent master, no replication certificate) leave
// nothing behind; a slave made of a stand-in master that answers, and re-pointed; slaves show
// their master; their hooks stay the replication's; a slave's seed imported stays a slave;
// this server's client identity files.

#include "provider/certs/replication_store.h"
#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "provider/replication/client_identity.h"
#include "provider/replication/slave_connection.h"
#include "provider/replication/slave_repository.h"
#include "provider/svn/repository.h"
#include "provider/web/httpd_process.h"
#include "tests/provider/provider_commands.h"
#include "tests/provider/tls_test_server.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
namespace replication = provider::replication;
using wmi::Object;
using wmi::Value;

// Object path of the service instance that SetHalyx configures.
constexpr char kHalyxService[] = "Tessaro_HalyxService.Name=\"halyxsvc\"";

// Connection with mutual and auth at their defaults. Seed() writes exactly this, so imported
// slaves are compared against it.
replication::SlaveConnection Connection() {
    replication::SlaveConnection connection;
    connection.masterServer = "master.example.com";
    connection.masterRepository = "project";
    connection.masterUuid = "0d6e1f7a-3c4b-4a59-8e21-5f6a7b8c9d01";
    connection.masterWriteUrl = "https://master.example.com/svn/project";
    return connection;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Slaves : public testing::Test {
protected:
    Slaves() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
        layout_ = provider::Layout(options.root);
    }

    static std::string PathOf(const std::string& name) { return "Tessaro_Repository.Name=\"" + name + "\""; }
    Object In(const std::string& method) {
        return services_->GetClass("Tessaro_Repository")->GetMethod(method).SpawnInParameters();
    }
    // Spawns an auth options instance of the given class. MutualAuthentication is set only when a
    // value is given, so Options(className) leaves it null.
    Object Options(const char* className, std::optional<bool> mutual = std::nullopt) {
        Object options = services_->GetClass(className)->SpawnInstance();
        if (mutual) options.Put("MutualAuthentication", Value::Boolean(*mutual));
        return options;
    }
    // Schannel options with mutual authentication off, the kind used by every certificate-based
    // case here.
    Object Certificate() { return Options("Tessaro_HalyxSchannelAuthOptions", false); }
    // When options is nullopt, AuthOptions is left out entirely. The Active-Directory test relies
    // on that to send no options at all.
    Object CreateIn(const std::string& name, const std::string& server, const std::string& repository,
                    std::optional<Object> options) {
        Object in = In("CreateHalyxSlave");
        in.Put("Name", Value::String(name));
        in.Put("MasterServer", Value::String(server));
        in.Put("MasterRepository", Value::String(repository));
        if (options) in.Put("AuthOptions", Value::EmbeddedObject(*options));
        return in;
    }
    void Create(const Object& in) { services_->ExecMethod("Tessaro_Repository", "CreateHalyxSlave", in, {}); }
    // The failure of a call: its code, probable reason and description.
    struct Failure {
        HRESULT code = S_OK;
        std::uint32_t reason = 0;
        std::string description;
    };
    // Runs the call and reports S_OK, reason 0 and an empty description if nothing is thrown. Only
    // wmi::CallFailure is caught, so other exceptions fail the test. Reason and description are
    // read only from an error object that has them as non-null values.
    static Failure FailureOf(const std::function<void()>& call) {
        Failure failure;
        try {
            call();
        } catch (const wmi::CallFailure& error) {
            failure.code = error.Code();
            if (const auto& info = error.ErrorObject()) {
                if (!info->IsNull("ProbableReason")) failure.reason = info->Get("ProbableReason").GetUInt32();
                if (!info->IsNull("Description")) failure.description = info->Get("Description").GetString();
            }
        }
        return failure;
    }
    // A replication certificate of this server, and certificate-based replication turned on.
    // Its identifier.
    std::string UseReplicationCertificate(const std::string& commonName) {
        provider::certs::ReplicationCertificateStore store(
            provider::certs::ReplicationCertificateStore::FolderOf(layout_));
        provider::certs::NewReplicationCertificate request;
        request.subject.commonName = commonName;
        const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        request.start = now - std::chrono::hours(1);
        request.end = now + std::chrono::hours(24);
        const auto record = store.CreateSelfSigned(request);
        SetHalyx(true, record.id);
        return record.id;
    }
    // Decodes the hex id two characters per byte, so "0a1f" becomes {0x0a, 0x1f}. The i + 1 bound
    // drops a trailing odd character.
    void SetHalyx(bool enabled, const std::string& hexId) {
        std::vector<std::uint8_t> id;
        for (std::size_t i = 0; i + 1 < hexId.size(); i += 2) {
            id.push_back(static_cast<std::uint8_t>(std::stoi(hexId.substr(i, 2), nullptr, 16)));
        }
        Object in = services_->GetClass("Tessaro_HalyxService")->GetMethod("Set").SpawnInParameters();
        in.Put("EnableSchannel", Value::Boolean(enabled));
        in.Put("CertificateId", Value::UInt8Array(id));
        services_->ExecMethod(kHalyxService, "Set", in, {});
    }
    std::vector<std::string> RootEntries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(layout_.repositories)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A slave folder made outside the repositories root, as a seed would arrive.
    fs::path Seed(const std::string& name) {
        const fs::path folder = layout_.defaultDrive / name;
        provider::svn::CreateRepository(folder);
        replication::MakeSlave(folder, Connection(), "https://master.example.com:4489/.halyx/sync/project", 0);
        return folder;
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
    provider::RootLayout layout_;
};

TEST_F(Slaves, RefusedCreationsLeaveNothingBehind) {
    UseReplicationCertificate("slave.example");
    // A loopback port from FreeLoopbackPort, expected to have no listener, so the connection
    // attempt fails.
    const std::string silentPort = "127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort());
    // The first eight inputs are refused as invalid parameters with reason 0. The two masters that
    // cannot be reached fail with reason 2.
    const struct {
        const char* what;
        Object in;
        HRESULT code;
        std::uint32_t reason;
    } cases[] = {
        {"parent folder", CreateIn("..", "master", "project", Certificate()), WBEM_E_INVALID_PARAMETER, 0},
        {"separator", CreateIn("a/b", "master", "project", Certificate()), WBEM_E_INVALID_PARAMETER, 0},
        {"backslash", CreateIn("a\\b", "master", "project", Certificate()), WBEM_E_INVALID_PARAMETER, 0},
        {"control character", CreateIn("a\x01", "master", "project", Certificate()), WBEM_E_INVALID_PARAMETER, 0},
        {"master repository outside", CreateIn("s", "master", "../etc", Certificate()), WBEM_E_INVALID_PARAMETER, 0},
        {"master server with a path", CreateIn("s", "master/x", "project", Certificate()), WBEM_E_INVALID_PARAMETER, 0},
        {"master server port 0", CreateIn("s", "master:0", "project", Certificate()), WBEM_E_INVALID_PARAMETER, 0},
        {"other options", CreateIn("s", "master", "project", Options("Tessaro_Credential")), WBEM_E_INVALID_PARAMETER,
         0},
        {"unknown master", CreateIn("s", "no-such-master.invalid", "project", Certificate()), WBEM_E_FAILED, 2},
        {"silent port", CreateIn("s", silentPort, "project", Certificate()), WBEM_E_FAILED, 2},
    };
    // Every refusal must also carry a description, and the description is shown with any mismatch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Failure failure = FailureOf([&] { Create(c.in); });
        EXPECT_EQ(failure.code, c.code) << failure.description;
        EXPECT_EQ(failure.reason, c.reason) << failure.description;
        EXPECT_NE(failure.description, "");
    }
    // After all ten refusals, the repositories root is still empty.
    EXPECT_EQ(RootEntries(), std::vector<std::string>{});
}

TEST_F(Slaves, ActiveDirectoryKindWithoutAHostKeytabTheReasonIs14) {
    // No options at all come from older consoles and mean the Active-Directory kind too.
    UseReplicationCertificate("slave.example");
    // Covers both an absent AuthOptions and explicit WinNT options. Each must fail with reason 14,
    // both when creating a slave and when testing the connection.
    for (const auto& options :
         {std::optional<Object>(), std::optional<Object>(Options("Tessaro_HalyxWinNTAuthOptions"))}) {
        const Failure create = FailureOf([&] { Create(CreateIn("s", "master", "project", options)); });
        EXPECT_EQ(create.code, WBEM_E_FAILED);
        EXPECT_EQ(create.reason, 14u) << create.description;
        EXPECT_NE(create.description.find("host keytab"), std::string::npos) << create.description;
        Object test = In("TestHalyxConnection");
        test.Put("ServerName", Value::String("master"));
        test.Put("RepositoryName", Value::String("project"));
        if (options) test.Put("AuthOptions", Value::EmbeddedObject(*options));
        const Failure tested = FailureOf([&] { services_->ExecMethod("Tessaro_Repository", "TestHalyxConnection", test, {}); });
        EXPECT_EQ(tested.code, WBEM_E_FAILED);
        EXPECT_EQ(tested.reason, 14u) << tested.description;
    }
    EXPECT_EQ(RootEntries(), std::vector<std::string>{});
}

TEST_F(Slaves, WithoutAReplicationCertificateTheReasonIs14) {
    const Object in = CreateIn("s", "127.0.0.1:1", "project", Certificate());
    // Reason 14 is expected in three states: no certificate was ever set up, Schannel turned off,
    // and Schannel on with an id that names no stored certificate.
    EXPECT_EQ(FailureOf([&] { Create(in); }).reason, 14u);  // never set up
    UseReplicationCertificate("slave.example");
    // Forty 'a' characters decode to twenty 0xaa bytes, an id that matches no stored certificate.
    SetHalyx(false, std::string(40, 'a'));
    EXPECT_EQ(FailureOf([&] { Create(in); }).reason, 14u);  // turned off
    SetHalyx(true, std::string(40, 'a'));
    EXPECT_EQ(FailureOf([&] { Create(in); }).reason, 14u);  // no such certificate
    EXPECT_EQ(RootEntries(), std::vector<std::string>{});
}

TEST_F(Slaves, ClientIdentityIsPreparedOnceperCertificate) {
    UseReplicationCertificate("first.example");
    const replication::ClientIdentity first = replication::PrepareClientIdentity(layout_);
    EXPECT_EQ(first.commonName, "first.example");
    // The key's folder must be 0700, and the key and PKCS#12 files must be 0600.
    EXPECT_EQ(fs::status(first.keyPem.parent_path()).permissions() & fs::perms::all, fs::perms(0700));
    for (const auto& file : {first.keyPem, first.pkcs12}) {
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600)) << file;
    }
    // Opening the bundle with the returned password must succeed, and the certificate it holds
    // must name the common name.
    const Output bundle = Shell("openssl pkcs12 -in " + Quote(first.pkcs12.string()) +
                                " -passin pass:" + first.pkcs12Password + " -nokeys");
    EXPECT_EQ(bundle.status, 0) << bundle.text;
    EXPECT_NE(bundle.text.find("first.example"), std::string::npos);

    // Preparing again with the same certificate keeps the same password.
    const replication::ClientIdentity again = replication::PrepareClientIdentity(layout_);
    EXPECT_EQ(again.pkcs12Password, first.pkcs12Password);

    // A new certificate gives a new identity with its own common name and password.
    UseReplicationCertificate("second.example");
    const replication::ClientIdentity second = replication::PrepareClientIdentity(layout_);
    EXPECT_EQ(second.commonName, "second.example");
    EXPECT_NE(second.pkcs12Password, first.pkcs12Password);
    EXPECT_NE(ReadFile(second.certificatePem).find("BEGIN CERTIFICATE"), std::string::npos);

    // A certificate whose key is gone cannot be used: reason 11.
    for (const auto& entry : fs::directory_iterator(provider::certs::ReplicationCertificateStore::FolderOf(layout_))) {
        if (entry.path().extension() == ".key") fs::remove(entry.path());
    }
    try {
        replication::PrepareClientIdentity(layout_);
        FAIL();
    } catch (const provider::ProviderError& error) {
        EXPECT_EQ(error.ProbableReason(), 11u);
    }
}

TEST_F(Slaves, SlavesShowTheirMasterAndKeepTheirHooks) {
    const fs::path seed = Seed("seed");
    // "C:\\seed" resolves to the folder Seed("seed") made under defaultDrive.
    Object import = In("ImportRepository");
    import.Put("Name", Value::String("mirror"));
    import.Put("ImportPath", Value::String("C:\\seed"));
    services_->ExecMethod("Tessaro_Repository", "ImportRepository", import, {});

    const Object slave = services_->GetInstance(PathOf("mirror"));
    // Type 2 is a slave. The master, the UUID and the Schannel options with mutual off are all
    // read back from the seed's connection.
    EXPECT_EQ(slave.Get("Type").GetUInt32(), 2u);
    EXPECT_EQ(slave.Get("MasterServer").GetString(), "master.example.com");
    EXPECT_EQ(slave.Get("MasterRepository").GetString(), "project");
    EXPECT_EQ(slave.Get("UUID").GetString(), Connection().masterUuid);
    const Object& options = slave.Get("HalyxAuthOptions").GetObject();
    EXPECT_EQ(options.ClassName(), "Tessaro_HalyxSchannelAuthOptions");
    EXPECT_FALSE(options.Get("MutualAuthentication").GetBoolean());

    Object hook = In("SetHook");
    // Setting or deleting a hook on a slave is refused with invalid operation, and the replication
    // hook stays in place.
    hook.Put("Kind", Value::UInt32(4));
    hook.Put("Hook", Value::String("#!/bin/sh\nexit 0\n"));
    EXPECT_EQ(CodeOf([&] { services_->ExecMethod(PathOf("mirror"), "SetHook", hook, {}); }), WBEM_E_INVALID_OPERATION);
    Object remove = In("DeleteHook");
    remove.Put("Kind", Value::UInt32(6));
    EXPECT_EQ(CodeOf([&] { services_->ExecMethod(PathOf("mirror"), "DeleteHook", remove, {}); }),
              WBEM_E_INVALID_OPERATION);
    EXPECT_TRUE(fs::exists(layout_.repositories / "mirror" / "hooks" / "pre-revprop-change"));
    EXPECT_FALSE(fs::exists(layout_.repositories / "mirror" / "hooks" / "pre-commit"));
}

// A seed that went on to later revisions before it was imported continues from its youngest
// one, and the hooks it carried are replaced.
TEST_F(Slaves, ImportedSeedStaysASlaveFromItsYoungestRevision) {
    const fs::path seed = Seed("seed");
    const Output commit = Shell("svn mkdir -q -m x file://" + Quote(seed.string()) + "/trunk");
    ASSERT_EQ(commit.status, 0) << commit.text;
    // Writes two hooks into the seed folder through its path under the temp root, so the import
    // must replace them.
    temp_.write("root/drive_c/seed/hooks/pre-commit", "#!/bin/sh\nexit 1\n");
    temp_.write("root/drive_c/seed/hooks/post-commit", "#!/bin/sh\n");

    Object import = In("ImportRepository");
    import.Put("Name", Value::String("mirror"));
    import.Put("ImportPath", Value::String("C:\\seed"));
    services_->ExecMethod("Tessaro_Repository", "ImportRepository", import, {});

    const fs::path mirror = layout_.repositories / "mirror";
    EXPECT_EQ(replication::ReadSlaveConnection(mirror), Connection());
    const Output merged =
        Shell("svnlook propget --revprop -r0 " + Quote(mirror.string()) + " svn:sync-last-merged-rev");
    // The last merged revision follows the seed's youngest revision, 1, not the 0 it was made
    // with.
    EXPECT_EQ(merged.text, "1");
    std::vector<std::string> hooks;
    for (const auto& entry : fs::directory_iterator(mirror / "hooks")) hooks.push_back(entry.path().filename());
    EXPECT_EQ(hooks, std::vector<std::string>{"pre-revprop-change"});

    // A plain import of something that is not a readable slave stays standalone.
    fs::remove(provider::svn::RoleFile(seed));
    import.Put("Name", Value::String("plain"));
    services_->ExecMethod("Tessaro_Repository", "ImportRepository", import, {});
    EXPECT_EQ(services_->GetInstance(PathOf("plain")).Get("Type").GetUInt32(), 0u);
    EXPECT_TRUE(services_->GetInstance(PathOf("plain")).IsNull("MasterServer"));
}

// The master's listener stands in as a TLS server that trusts this server's replication
// certificate and answers /.halyx/info for the repositories "project", "renamed" (the same UUID)
// and "other" (another one).
TEST_F(Slaves, MadeFromAMasterThatAnswersAndRepointed) {
    const std::string id = UseReplicationCertificate("slave.example");
    // The server answers with its own localhost certificate, and client certificates must come
    // from this server's replication store.
    ASSERT_TRUE(MakeCertificate(temp_.path(), "master", "localhost"));
    const std::string uuid = "uuid=" + Connection().masterUuid + "\n";
    // "project" reports an url with port 8443, "renamed" has the same UUID and an url without a
    // port, and "other" has a different UUID.
    temp_.write("www/.halyx/info/project",
                uuid + "youngest=5\ngeneration=1\nurl=https://svn.internal:8443/svn/project\n");
    temp_.write("www/.halyx/info/renamed", uuid + "youngest=5\nurl=https://svn.internal/svn/renamed\n");
    temp_.write("www/.halyx/info/other", "uuid=9a9a9a9a-0000-4000-8000-000000000000\nyoungest=5\n");
    const TlsServer master(temp_.path() / "www", temp_.path() / "master.crt", temp_.path() / "master.key",
                           provider::certs::ReplicationCertificateStore::FolderOf(layout_) / (id + ".crt"));
    const std::string server = "localhost:" + std::to_string(master.Port());

    Object test = In("TestHalyxConnection");
    test.Put("ServerName", Value::String(server));
    test.Put("RepositoryName", Value::String("project"));
    test.Put("AuthOptions", Value::EmbeddedObject(Certificate()));
    // TestHalyxConnection reports the master's youngest revision, 5, as TotalRevisions.
    EXPECT_EQ(
        services_->ExecMethod("Tessaro_Repository", "TestHalyxConnection", test, {}).Get("TotalRevisions").GetUInt32(),
        5u);

    Create(CreateIn("mirror", server, "project", Certificate()));
    EXPECT_EQ(RootEntries(), std::vector<std::string>{"mirror"});
    const fs::path mirror = layout_.repositories / "mirror";
    const Object slave = services_->GetInstance(PathOf("mirror"));
    EXPECT_EQ(slave.Get("Type").GetUInt32(), 2u);
    // The new slave starts empty, at 0 revisions, while carrying the master's UUID.
    EXPECT_EQ(slave.Get("TotalRevisions").GetUInt32(), 0u);
    EXPECT_EQ(slave.Get("UUID").GetString(), Connection().masterUuid);
    EXPECT_EQ(slave.Get("MasterServer").GetString(), server);
    const auto connection = replication::ReadSlaveConnection(mirror);
    ASSERT_TRUE(connection);
    // The write URL keeps the port and path of the info url but takes its host from the master
    // server name.
    EXPECT_EQ(connection->masterWriteUrl, "https://localhost:8443/svn/project");
    const auto syncFrom = [&] {
        return Shell("svnlook propget --revprop -r0 " + Quote(mirror.string()) + " svn:sync-from-url").text;
    };
    EXPECT_EQ(syncFrom(), "https://" + server + "/.halyx/sync/project");
    // Creating the same name again is refused as already existing.
    EXPECT_EQ(FailureOf([&] { Create(CreateIn("mirror", server, "project", Certificate())); }).code,
              WBEM_E_ALREADY_EXISTS);

    Object change = In("ChangeMasterTo");
    change.Put("MasterServer", Value::String(server));
    change.Put("MasterRepository", Value::String("other"));
    change.Put("AuthOptions", Value::EmbeddedObject(Certificate()));
    // "other" has a different UUID, so the change fails with reason 5 and the connection read
    // earlier stays as it was.
    const Failure other = FailureOf([&] { services_->ExecMethod(PathOf("mirror"), "ChangeMasterTo", change, {}); });
    EXPECT_EQ(other.reason, 5u);
    EXPECT_EQ(other.description,
              "The repository 'other' on '" + server + "' is not the master of this slave: its UUID differs.");
    EXPECT_EQ(replication::ReadSlaveConnection(mirror), connection);

    change.Put("MasterRepository", Value::String("renamed"));
    // "renamed" shares the UUID, so the change succeeds. The write URL comes from its info url,
    // which has no port, and the sync URL moves to the new name.
    services_->ExecMethod(PathOf("mirror"), "ChangeMasterTo", change, {});
    EXPECT_EQ(replication::ReadSlaveConnection(mirror)->masterRepository, "renamed");
    EXPECT_EQ(replication::ReadSlaveConnection(mirror)->masterWriteUrl, "https://localhost/svn/renamed");
    EXPECT_EQ(syncFrom(), "https://" + server + "/.halyx/sync/renamed");
}

// The replication service is woken only through a pid file that names it: a stale one naming
// another process is left alone.
TEST_F(Slaves, RenamingASlaveSignalsNoStrangerThroughAStalePidFile) {
    Seed("seed");
    Object import = In("ImportRepository");
    import.Put("Name", Value::String("mirror"));
    import.Put("ImportPath", Value::String("C:\\seed"));
    services_->ExecMethod("Tessaro_Repository", "ImportRepository", import, {});

    // Spawns a sleep process and writes its pid into the service pid file, so the file names a
    // process other than the service.
    platform::SpawnRequest request;
    request.program = "sleep";
    request.arguments = {"sleep", "30"};
    platform::ChildProcess stranger;
    ASSERT_EQ(platform::Spawn(request, stranger), 0u);
    temp_.write("root/run/halyxsvc.pid", std::to_string(stranger.pid()) + "\n");
    Object rename = In("Rename");
    rename.Put("OldName", Value::String("mirror"));
    rename.Put("NewName", Value::String("renamed"));
    services_->ExecMethod("Tessaro_Repository", "Rename", rename, {});
    // Waits 100 ms so that any signal sent during the rename can arrive before liveness is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool alive = provider::IsProcessAlive(stranger.pid());
    ::kill(stranger.pid(), SIGKILL);
    stranger.Wait();
    EXPECT_TRUE(alive);
    // The connection moves with the folder to the new name.
    EXPECT_EQ(replication::ReadSlaveConnection(layout_.repositories / "renamed"), Connection());
}

TEST_F(Slaves, ChangeMasterToNeedsASlave) {
    UseReplicationCertificate("slave.example");
    Object plain = In("Create");
    plain.Put("Name", Value::String("plain"));
    // A plain repository cannot change its master, so the call is refused as an invalid operation.
    services_->ExecMethod("Tessaro_Repository", "Create", plain, {});
    Object in = In("ChangeMasterTo");
    in.Put("MasterServer", Value::String("127.0.0.1:1"));
    in.Put("MasterRepository", Value::String("project"));
    in.Put("AuthOptions", Value::EmbeddedObject(Certificate()));
    EXPECT_EQ(FailureOf([&] { services_->ExecMethod(PathOf("plain"), "ChangeMasterTo", in, {}); }).code,
              WBEM_E_INVALID_OPERATION);

    // A slave whose new master cannot be reached keeps its connection.
    Seed("seed");
    Object import = In("ImportRepository");
    import.Put("Name", Value::String("mirror"));
    import.Put("ImportPath", Value::String("C:\\seed"));
    services_->ExecMethod("Tessaro_Repository", "ImportRepository", import, {});
    // A master on a free loopback port cannot be reached, so the change fails with reason 2 and
    // the imported slave keeps its original connection.
    in.Put("MasterServer", Value::String("127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort())));
    const Failure failure = FailureOf([&] { services_->ExecMethod(PathOf("mirror"), "ChangeMasterTo", in, {}); });
    EXPECT_EQ(failure.reason, 2u) << failure.description;
    EXPECT_EQ(replication::ReadSlaveConnection(layout_.repositories / "mirror"), Connection());
}

} // namespace
} // namespace provider_test
