/*
 * Exercises the model's repository replication settings and replication service settings in two
 * setups. A scripted server reporting 3.6.2 answers only GetReplicationSettings and records every
 * call path. It checks that the one account list travels as Replicators and that certificate
 * replicators are refused before any call. When the real provider is built in, a fixture creates a
 * master named master. Tests on it cover round trips, validation refusals, the parameter form an
 * older console sends, failure reasons against an unused loopback port, and seed export through a
 * real-model fixture.
 */
#include "manager/client/model.h"

#include "manager/client/remote_accounts.h"
#include "manager/client/remote_halyx_service.h"
#include "manager/client/remote_replication.h"
#include "manager/client/wmi_datetime.h"
#include "model_event_log.h"
#include "real_model_fixture.h"
#include "session_fixtures.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

#include <functional>

using session_test::Catch;
using session_test::ScriptedServer;
using namespace wmi_fake;

namespace {

// Account identifiers used as the Windows replicator list; the real provider's validation accepts
// them in the tests below.
const std::vector<std::string> kSids = {"S-1-22-1-1000", "S-1-22-2-50"};

Object WindowsAccount(const std::string& sid) {
    return MakeInstance("Tessaro_WindowsAccount", {{"SID", Value::String(sid)}});
}

// A server before certificate-based replication, scripted: it knows one account list.
class OldServerReplication : public ::testing::Test {
protected:
    // Every method call is recorded as path and method, then answered with blank out-parameters;
    // only GetReplicationSettings fills them in.
    OldServerReplication() {
        scripted.provider.method = [this](std::string_view path, std::string_view method,
                                          const std::optional<Object>&, const CallContext&) {
            calls.push_back(std::string(path) + " " + std::string(method));
            // Out-parameters come from the repository class whatever the path, so only repository
            // methods can be answered here.
            Object out = TessaroSchema().Get("Tessaro_Repository")->GetMethod(method).SpawnOutParameters();
            if (method == "GetReplicationSettings") {
                out.Put("Enabled", Value::Boolean(true));
                out.Put("Replicators", Value::ObjectArray({WindowsAccount(kSids[0]), WindowsAccount(kSids[1])}));
                // Not read from such a server.
                out.Put("SchannelReplicators", Value::StringArray({"ignored"}));
            }
            return out;
        };
    }

    // Declared first, the temporary root is destroyed after the server and model declared below
    // it.
    testing_support::TempRoot root;
    // The reported version makes the model use the older parameter form with this server.
    ScriptedServer scripted{"3.6.2"};
    CModel model;
    std::vector<std::string> calls;
};

} // namespace

// Reading turns Replicators into the Windows list and leaves the certificate list empty; writing
// sends the same list as Replicators and leaves both newer lists NULL.
TEST_F(OldServerReplication, OneAccountListTravelsAsReplicators) {
    EXPECT_EQ(model.GetReplicationSettings("alpha"), (RemoteReplicationSettings{true, kSids, {}}));
    EXPECT_EQ(calls.back(), "Tessaro_Repository.Name=\"alpha\" GetReplicationSettings");

    model.SetReplicationSettings("alpha", false, kSids, {});
    // lastIn holds the in-parameters of the most recent call, here SetReplicationSettings.
    const Object& in = *scripted.provider.lastIn;
    EXPECT_FALSE(in.Get("Enabled").GetBoolean());
    std::vector<std::string> sent;
    for (const Object& account : in.Get("Replicators").GetObjectArray()) sent.push_back(account.Get("SID").GetString());
    EXPECT_EQ(sent, kSids);
    EXPECT_TRUE(in.IsNull("WinNTReplicators"));
    EXPECT_TRUE(in.IsNull("SchannelReplicators"));
}

// A non-empty certificate list cannot be expressed to this server, so the model throws
// E_INVALIDARG and the call count stays where it was.
TEST_F(OldServerReplication, CertificateReplicatorsAreRefusedRatherThanDropped) {
    const std::size_t before = calls.size();
    EXPECT_EQ(Catch<ComException>([&] { model.SetReplicationSettings("alpha", true, kSids, {"slave1"}); },
                                  ComException(S_OK))
                  .GetHResult(),
              E_INVALIDARG);
    EXPECT_EQ(calls.size(), before);
}

#ifdef TESSARO_HAVE_PROVIDER
namespace {

// Each test starts with a master named master already created and its creation event cleared, so
// the log shows only what the test itself does.
class ReplicationOnRealProvider : public ::testing::Test {
protected:
    ReplicationOnRealProvider() {
        model.Subscribe(&log);
        model.CreateHalyxMaster("master", false);
        log.lines.clear();
    }

    // S_OK is the fallback code, so an action that does not throw matches none of the failure
    // codes expected.
    static HRESULT CodeOf(const std::function<void()>& action) {
        return Catch<ComException>(action, ComException(S_OK)).GetHResult();
    }

    session_test::InProcessServer server;
    CModel model;
    model_test::EventLog log;
};

// Settings expected after the write with repeats below: each SID and each certificate name once,
// in first-seen order, keeping the first spelling (slave-1.example, not SLAVE-1.EXAMPLE).
const RemoteReplicationSettings kStored{true, kSids, {"slave-1.example", "Slave_2"}};

} // namespace

TEST_F(ReplicationOnRealProvider, AMastersSettingsRoundTripWithoutEvents) {
    // A freshly created master reads as default settings.
    EXPECT_EQ(model.GetReplicationSettings("master"), RemoteReplicationSettings{});

    // Repeated entries are kept once, certificate names regardless of case.
    model.SetReplicationSettings("master", true, {kSids[0], kSids[1], kSids[0]},
                                 {"slave-1.example", "Slave_2", "SLAVE-1.EXAMPLE"});
    EXPECT_EQ(model.GetReplicationSettings("master"), kStored);

    // Turning replication off with empty lists reads back as defaults again, and none of these
    // writes emits an event.
    model.SetReplicationSettings("master", false, {}, {});
    EXPECT_EQ(model.GetReplicationSettings("master"), RemoteReplicationSettings{});
    EXPECT_TRUE(log.lines.empty());
}

// Every invalid write fails with its own code and leaves the stored settings of master untouched.
TEST_F(ReplicationOnRealProvider, RefusalsChangeNothing) {
    model.SetReplicationSettings("master", kStored.enabled, kStored.windowsReplicators,
                                 kStored.certificateReplicators);
    // plain is a standalone repository and junk an empty folder among the repositories, giving the
    // two wrong-kind targets.
    model.CreateRepository("plain", false);
    std::filesystem::create_directory(server.Provider().Layout().repositories / "junk");

    struct Case {
        const char* what;
        const char* repository;
        std::vector<std::string> accounts;
        std::vector<std::string> names;
        HRESULT code;
    };
    // The first case mixes a valid and an invalid SID and the whole write must fail; the
    // 65-character case together with the 64-character write below puts the bound on name length
    // at 64.
    const Case cases[] = {
        {"a text that is no security identifier", "master", {"S-1-22-1-1000", "administrator"}, {}, WBEM_E_INVALID_PARAMETER},
        {"a malformed identifier", "master", {"S-1-x-5"}, {}, WBEM_E_INVALID_PARAMETER},
        {"an empty common name", "master", {}, {""}, WBEM_E_INVALID_PARAMETER},
        {"a blank in a common name", "master", {}, {"slave one"}, WBEM_E_INVALID_PARAMETER},
        {"a slash in a common name", "master", {}, {"slave/one"}, WBEM_E_INVALID_PARAMETER},
        {"a letter beyond ASCII", "master", {}, {"sl\xc3\xa4ve"}, WBEM_E_INVALID_PARAMETER},
        {"a control character", "master", {}, {"slave\x01"}, WBEM_E_INVALID_PARAMETER},
        {"a name of 65 characters", "master", {}, {std::string(65, 'a')}, WBEM_E_INVALID_PARAMETER},
        {"a standalone repository", "plain", kSids, {}, WBEM_E_INVALID_OPERATION},
        {"a folder that is no repository", "junk", kSids, {}, WBEM_E_FAILED},
        {"a missing repository", "gone", kSids, {}, WBEM_E_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CodeOf([&] { model.SetReplicationSettings(c.repository, false, c.accounts, c.names); }), c.code);
    }
    // kStored still reading back shows that no refusal changed master.
    EXPECT_EQ(model.GetReplicationSettings("master"), kStored);
    // A name of the longest length is taken.
    model.SetReplicationSettings("master", true, {}, {std::string(64, 'a')});
    EXPECT_EQ(model.GetReplicationSettings("master").certificateReplicators, std::vector<std::string>{std::string(64, 'a')});

    // Reading: a standalone repository has no replication; a folder that is no repository fails.
    EXPECT_EQ(model.GetReplicationSettings("plain"), RemoteReplicationSettings{});
    EXPECT_EQ(CodeOf([&] { model.GetReplicationSettings("junk"); }), WBEM_E_FAILED);
    EXPECT_EQ(CodeOf([&] { model.GetReplicationSettings("gone"); }), WBEM_E_NOT_FOUND);
}

// An older console sends only Replicators; the provider must take it as the Windows list and keep
// the stored certificate names.
TEST_F(ReplicationOnRealProvider, AnOlderConsolesAccountListKeepsTheCertificateNames) {
    model.SetReplicationSettings("master", true, {}, kStored.certificateReplicators);
    // As a console before certificate-based replication sends it: `Replicators` only.
    RemoteServer& session = model.GetServer();
    // The in-parameters are built straight from the repository class, bypassing the model's own
    // version handling.
    WMIObject in = session.GetRepositoryClass().GetClass().GetMethodParameters("SetReplicationSettings");
    in.SetBool("Enabled", true);
    in.SetObjectArray("Replicators", WindowsAccountObjects(session.GetAccountObjectFactory(), kSids));
    session.GetConnection().ExecMethod("Tessaro_Repository.Name=\"master\"", "SetReplicationSettings", in);
    // Windows accounts now kSids and certificate names unchanged, which together equal kStored.
    EXPECT_EQ(model.GetReplicationSettings("master"), kStored);

    // Both account lists at once are ambiguous.
    in.SetObjectArray("WinNTReplicators", WindowsAccountObjects(session.GetAccountObjectFactory(), {}));
    EXPECT_EQ(CodeOf([&] {
                  session.GetConnection().ExecMethod("Tessaro_Repository.Name=\"master\"", "SetReplicationSettings",
                                                     in);
              }),
              WBEM_E_INVALID_PARAMETER);
    EXPECT_EQ(model.GetReplicationSettings("master"), kStored);
}

namespace {

// Probable reason of the thrown WMIClientException; the fallback gives 0 when nothing is thrown.
std::uint32_t ReasonOf(const std::function<void()>& action) {
    return Catch<WMIClientException>(action, WMIClientException(S_OK, "", "", "", 0)).GetProbableReason();
}

// The identifier bytes behind a certificate's lower-case hexadecimal key.
std::vector<std::uint8_t> IdBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index + 1 < text.size(); index += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace

// Without a replication certificate the connection test fails with reason 14. After a certificate
// is created and the service configured, the unused port yields reason 2 for both the test and
// slave creation, and no slave is left behind.
TEST_F(ReplicationOnRealProvider, TheServiceSettingsDecideWhetherThisServerCanReachAMaster) {
    EXPECT_EQ(model.GetHalyxServiceSettings(), RemoteHalyxServiceSettings{});
    const RemoteHalyxSchannelAuthOptions mutual(true);
    // A free loopback port, so nothing answers on it.
    const std::string master = "127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort());

    // Without a replication certificate this server has nothing to show a master.
    EXPECT_EQ(ReasonOf([&] { model.TestHalyxConnection(master, "origin", mutual); }), 14u);

    // Validity window given in CIM datetime form and converted to DATE values for the certificate
    // request.
    const DATE start = CimDateTimeToLocalDate("20260101000000.000000+000");
    const DATE end = CimDateTimeToLocalDate("20360101000000.000000+000");
    // The returned certificate's id is its hexadecimal key, turned into the bytes the service
    // settings store.
    const std::vector<std::uint8_t> id = IdBytes(
        model.CreateReplicationCertificate("slave-1.example", "Example", "IT", "NL", "Utrecht", "Utrecht", start, end).id);
    model.SetHalyxServiceSettings({.certificateAuthentication = true,
                                   .certificateId = id,
                                   .certificateReplicators = std::vector<std::string>{"slave-2.example"}});
    const RemoteHalyxServiceSettings configured{true, id, {"slave-2.example"}};
    EXPECT_EQ(model.GetHalyxServiceSettings(), configured);

    // A master whose replication port does not answer.
    EXPECT_EQ(ReasonOf([&] { model.TestHalyxConnection(master, "origin", mutual); }), 2u);
    EXPECT_EQ(ReasonOf([&] { model.CreateHalyxSlave("copy", master, "origin", mutual); }), 2u);
    EXPECT_FALSE(model.RepositoryExists("copy"));
    EXPECT_TRUE(log.lines.empty());

    // A change of one setting keeps the others.
    model.SetHalyxServiceSettings({.certificateAuthentication = false});
    EXPECT_EQ(model.GetHalyxServiceSettings(), (RemoteHalyxServiceSettings{false, id, {"slave-2.example"}}));
}

using SlaveActivitiesOnRealProvider = real_model::RealModelTest;

// Exports a seed of a master created with structure into a folder on the mapped drive C:, then
// expects the refusals shown below; only the master's creation event is logged.
TEST_F(SlaveActivitiesOnRealProvider, ASeedIsWrittenThroughTheMonitorAndFailuresArriveFromIt) {
    model.CreateHalyxMaster("master", /*withStructure=*/true);
    // The Seeds folder is created first on the mapped drive, and the export writes master inside
    // it.
    std::filesystem::create_directories(DriveC() / "Seeds");

    model.ExportReplicationSeed("master", "C:\\Seeds\\master", monitor);
    // A format file in the seed folder is taken as the sign that the seed was written.
    EXPECT_TRUE(std::filesystem::is_regular_file(DriveC() / "Seeds" / "master" / "format"));

    // The seed is not replaced; a master has no master to be checked against.
    EXPECT_EQ(Catch<ComException>([&] { model.ExportReplicationSeed("master", "C:\\Seeds\\master", monitor); },
                                  ComException(S_OK))
                  .GetHResult(),
              WBEM_E_ALREADY_EXISTS);
    EXPECT_EQ(Catch<ComException>([&] { model.CheckReplicationConsistency("master", monitor); }, ComException(S_OK))
                  .GetHResult(),
              WBEM_E_INVALID_OPERATION);
    EXPECT_EQ(log.lines, std::vector<std::string>{"added master"});
}
#endif
