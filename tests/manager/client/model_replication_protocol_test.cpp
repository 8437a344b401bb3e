/*
 * Checks, against a scripted provider, which in-parameters the model's replication calls send and
 * which provider methods it picks as the reported server version changes. The fixture installs
 * default scripts for three provider methods. UseVersion reconnects the model for a given version,
 * and PutHalyxService stores the service instance that settings reads fetch. Each test loops over
 * versions or cases and clears the recorded method calls and log before acting. It then compares
 * the recorded call names, the names and values sent, and any events against what that version
 * should produce.
 */
#include "manager/client/remote_halyx_service.h"
#include "manager/client/remote_replication.h"
#include "scripted_model_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using scripted_model::PollingMonitor;
using scripted_model::ScriptedModelTest;
using scripted_model::Values;
using session_test::Catch;
using namespace wmi_fake;

namespace {

// Object path of the one service instance; the stored instance and every expected method-call
// prefix use this exact text, so the two must stay identical.
constexpr const char* kHalyxServicePath = "Tessaro_HalyxService.Name=\"halyxsvc\"";
// Account identifiers the default scripts hand back; read partner lists are compared against them,
// in this order.
const std::vector<std::string> kSids = {"S-1-22-1-1000", "S-1-22-2-50"};
// Arbitrary certificate identifier bytes, compared exactly as given both when read back from the
// instance and when sent.
const std::vector<std::uint8_t> kCertificateId = {0x3a, 0x00, 0xff, 0x10};

// Builds an account instance carrying only its SID, the shape both replicator lists use in and
// out.
Object WindowsAccount(const std::string& sid) {
    return MakeInstance("Tessaro_WindowsAccount", {{"SID", Value::String(sid)}});
}

// Inverse of WindowsAccount over an array: collects each account's SID in array order, so a
// comparison with kSids checks order as well as content.
std::vector<std::string> SidsOf(const Value& accounts) {
    std::vector<std::string> sids;
    for (const Object& account : accounts.GetObjectArray()) sids.push_back(account.Get("SID").GetString());
    return sids;
}

// Fallback passed to Catch together with each action; its reason 0 matches none of the expected
// case reasons, so a call that did not throw fails the reason check.
WMIClientException ProviderFailure(std::uint32_t reason) {
    return WMIClientException(WBEM_E_FAILED, "The master cannot be reached.", "s", "d", reason);
}

// Throws the provider-side failure with the reason in its extended error and the same description
// as ProviderFailure, so both fields can be checked on what the model raises.
[[noreturn]] void FailWithReason(std::uint32_t reason) {
    throw CallFailure(WBEM_E_FAILED, "The master cannot be reached.",
                      ExtendedError("The master cannot be reached.", "s", "d", reason));
}

class ReplicationProtocolTest : public ScriptedModelTest {
protected:
    // Default answers: the connection test reports 4242 revisions, and the two account-list
    // methods return different lists (both SIDs versus only the second) so a result shows which
    // method the model used.
    ReplicationProtocolTest() {
        scripts["TestHalyxConnection"] = [](Object& out, const std::optional<Object>&) {
            out.Put("TotalRevisions", Value::UInt32(4242));
        };
        scripts["GetWinNTReplicators"] = [](Object& out, const std::optional<Object>&) {
            out.Put("WinNTReplicators", Value::ObjectArray({WindowsAccount(kSids[0]), WindowsAccount(kSids[1])}));
        };
        scripts["GetReplicationPartners"] = [](Object& out, const std::optional<Object>&) {
            out.Put("Partners", Value::ObjectArray({WindowsAccount(kSids[1])}));
        };
    }

    /// The session is made again for the server now reporting `version`.
    void UseVersion(const std::string& version) {
        // The version is changed before reconnecting, so the new session takes its features from
        // it.
        scripted.SetVersion(version);
        model.Connect("", /*deferred=*/true);
    }

    // Name always comes first, then the given properties; insert_or_assign replaces any earlier
    // instance, so a later call drops every property it does not repeat.
    void PutHalyxService(const Values& values) {
        Values all = {{"Name", Value::String("halyxsvc")}};
        all.insert(all.end(), values.begin(), values.end());
        scripted.provider.instances.insert_or_assign(kHalyxServicePath, MakeInstance("Tessaro_HalyxService", all));
    }

    // Monitor passed to the activities; tests clear its progress record before each round and
    // compare it afterwards.
    PollingMonitor monitor;
};

// A reported version paired with whether the model should treat that server as having
// certificate-based replication.
struct VersionCase {
    const char* version;
    bool certificateReplication;
};
const VersionCase kVersions[] = {{"3.6.2", false}, {"3.7", true}, {"3.9.1", true}};

} // namespace

// Crosses the three versions with three slave operations and three kinds of options, 27 runs in
// all, and checks that AuthOptions is sent only where certificateReplication is set.
TEST_F(ReplicationProtocolTest, SlaveCallsCarryAuthOptionsOnlyToServersWithCertificateReplication) {
    // call is the expected recorded method call, run invokes the model with the given options, and
    // strings lists the plain in-parameters with their values in the order they are sent.
    struct Operation {
        const char* call;
        std::function<void(const RemoteHalyxAuthOptions&)> run;
        Values strings;
    };
    const Operation operations[] = {
        {"Tessaro_Repository CreateHalyxSlave",
         [&](const auto& options) { model.CreateHalyxSlave("copy", "master.example:4489", "origin", options); },
         {{"Name", Value::String("copy")},
          {"MasterServer", Value::String("master.example:4489")},
          {"MasterRepository", Value::String("origin")}}},
        {"Tessaro_Repository.Name=\"copy\" ChangeMasterTo",
         [&](const auto& options) { model.ChangeMasterTo("copy", "[fd00::7]:4489", "moved", options); },
         {{"MasterServer", Value::String("[fd00::7]:4489")}, {"MasterRepository", Value::String("moved")}}},
        {"Tessaro_Repository TestHalyxConnection",
         [&](const auto& options) { EXPECT_EQ(model.TestHalyxConnection("master.example", "origin", options), 4242u); },
         {{"ServerName", Value::String("master.example")}, {"RepositoryName", Value::String("origin")}}},
    };
    // Each options object paired with the provider instance the model should turn it into.
    struct OptionsCase {
        std::shared_ptr<RemoteHalyxAuthOptions> options;
        Object sent;
    };
    const OptionsCase optionCases[] = {
        {std::make_shared<RemoteHalyxWinNTAuthOptions>(), MakeInstance("Tessaro_HalyxWinNTAuthOptions")},
        {std::make_shared<RemoteHalyxSchannelAuthOptions>(true),
         MakeInstance("Tessaro_HalyxSchannelAuthOptions", {{"MutualAuthentication", Value::Boolean(true)}})},
        {std::make_shared<RemoteHalyxSchannelAuthOptions>(false),
         MakeInstance("Tessaro_HalyxSchannelAuthOptions", {{"MutualAuthentication", Value::Boolean(false)}})},
    };

    for (const VersionCase& version : kVersions) {
        UseVersion(version.version);
        for (const Operation& operation : operations) {
            for (const OptionsCase& options : optionCases) {
                // The trace names version, call and options class so a failing one of the 27
                // combinations can be told apart.
                SCOPED_TRACE(std::string(version.version) + " " + operation.call + " " + options.sent.Class().Name());
                // Calls and events are cleared per run so each comparison sees only this
                // operation.
                methodCalls.clear();
                log.lines.clear();
                operation.run(*options.options);
                EXPECT_EQ(methodCalls, std::vector<std::string>{operation.call});

                std::vector<std::string> sent;
                // The expected list of sent names is built in operation order while each value is
                // checked, so Sent() is compared for order and completeness at once.
                for (const auto& [name, value] : operation.strings) {
                    sent.push_back(name);
                    EXPECT_EQ(LastIn(name.c_str()), value) << name;
                }
                // Servers from 3.7 on also receive the options, last; older servers must not see
                // AuthOptions at all.
                if (version.certificateReplication) {
                    sent.push_back("AuthOptions");
                    EXPECT_EQ(LastIn("AuthOptions").GetObject(), options.sent);
                }
                EXPECT_EQ(Sent(), sent);

                // Only slave creation announces a repository to listeners; changing the master or
                // testing a connection must log nothing.
                const bool creates = std::string_view(operation.call).ends_with("CreateHalyxSlave");
                EXPECT_EQ(log.lines, creates ? std::vector<std::string>{"added copy"} : std::vector<std::string>{});
            }
        }
    }
}

// Both activities send only their own parameters and carry an ActivityId in the call context on
// every version; only the progress flag the monitor records depends on the version.
TEST_F(ReplicationProtocolTest, SeedExportAndConsistencyCheckRunAsActivities) {
    // Both report progress from 3.6 on.
    for (const char* version : {"3.5", "3.6.2", "3.9.1"}) {
        SCOPED_TRACE(version);
        UseVersion(version);
        methodCalls.clear();
        monitor.progress.clear();

        model.ExportReplicationSeed("origin", "D:\\Seeds\\origin", monitor);
        EXPECT_EQ(Sent(), std::vector<std::string>{"DestinationPath"});
        EXPECT_EQ(LastIn("DestinationPath").GetString(), "D:\\Seeds\\origin");
        // The ActivityId is present even on 3.5, which reports no progress.
        EXPECT_EQ(scripted.provider.lastContext.count("ActivityId"), 1u);

        model.CheckReplicationConsistency("copy", monitor);
        // The consistency check sends no in-parameters; the repository is named by the object path
        // alone.
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(scripted.provider.lastContext.count("ActivityId"), 1u);

        EXPECT_EQ(methodCalls, (std::vector<std::string>{"Tessaro_Repository.Name=\"origin\" ExportReplicationSeed",
                                                         "Tessaro_Repository.Name=\"copy\" CheckReplicationConsistency"}));
        // Expected progress: false for 3.5, true for 3.6.2 and 3.9.1, with one entry per activity.
        const bool progress = std::string_view(version) != "3.5";
        EXPECT_EQ(monitor.progress, std::vector<bool>(2, progress));
    }
    // Neither activity emits an event on any version.
    EXPECT_TRUE(log.lines.empty());
}

// Each model entry point is scripted to throw with a distinct reason; the exception raised by the
// model must keep that reason and the description.
TEST_F(ReplicationProtocolTest, ProviderFailuresArriveWithTheirProbableReason) {
    struct Case {
        const char* method;
        std::function<void()> run;
        std::uint32_t reason;
    };
    // One options object shared by the three calls that take options.
    const RemoteHalyxSchannelAuthOptions options(true);
    const Case cases[] = {
        {"CreateHalyxSlave", [&] { model.CreateHalyxSlave("copy", "nowhere.invalid", "origin", options); }, 2},
        {"ChangeMasterTo", [&] { model.ChangeMasterTo("copy", "master.example", "other", options); }, 5},
        {"TestHalyxConnection", [&] { model.TestHalyxConnection("master.example", "origin", options); }, 9},
        {"ExportReplicationSeed", [&] { model.ExportReplicationSeed("origin", "D:\\Seeds", monitor); }, 1},
        {"CheckReplicationConsistency", [&] { model.CheckReplicationConsistency("copy", monitor); }, 6},
        {"Set", [&] { model.SetHalyxServiceSettings({.certificateAuthentication = true}); }, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The reason is captured by value, so the script keeps its own number after the loop moves
        // to the next case.
        scripts[c.method] = [reason = c.reason](Object&, const std::optional<Object>&) { FailWithReason(reason); };
        const WMIClientException failure = Catch<WMIClientException>(c.run, ProviderFailure(0));
        EXPECT_EQ(failure.GetProbableReason(), c.reason);
        EXPECT_EQ(failure.GetDescription(), "The master cannot be reached.");
    }
    // A slave that was not created is not announced.
    EXPECT_TRUE(log.lines.empty());
}

// The service instance is read, and WinNT replicators fetched, only from 3.7 on; an older server
// yields default settings without any GetInstance call, and its partners come from
// GetReplicationPartners.
TEST_F(ReplicationProtocolTest, HalyxServiceSettingsAreReadOnlyFromServersWithCertificateReplication) {
    PutHalyxService({{"EnableSchannel", Value::Boolean(true)},
                     {"CertificateId", Value::UInt8Array(kCertificateId)},
                     {"SchannelReplicators", Value::StringArray({"slave-1.example", "Slave_2"})}});
    // The settings expected from the stored instance, field for field.
    const RemoteHalyxServiceSettings full{true, kCertificateId, {"slave-1.example", "Slave_2"}};

    for (const VersionCase& version : kVersions) {
        SCOPED_TRACE(version.version);
        UseVersion(version.version);
        scripted.provider.calls.clear();
        methodCalls.clear();

        const RemoteHalyxServiceSettings settings = model.GetHalyxServiceSettings();
        // Counts provider reads of the service instance to show that older servers are never asked
        // for it.
        const std::size_t reads = scripted.provider.CountCalls(std::string("GetInstance ") + kHalyxServicePath);
        EXPECT_EQ(settings, version.certificateReplication ? full : RemoteHalyxServiceSettings{});
        EXPECT_EQ(reads, version.certificateReplication ? 1u : 0u);

        const std::vector<std::string> partners = model.GetReplicationPartners();
        EXPECT_EQ(methodCalls, std::vector<std::string>{std::string(kHalyxServicePath) +
                                                        (version.certificateReplication ? " GetWinNTReplicators"
                                                                                        : " GetReplicationPartners")});
        // From 3.7 both SIDs come from GetWinNTReplicators; older servers give only the second,
        // from GetReplicationPartners.
        EXPECT_EQ(partners, version.certificateReplication ? kSids : std::vector<std::string>{kSids[1]});
    }

    // NULL certificate and lists read as absent and empty.
    PutHalyxService({{"EnableSchannel", Value::Boolean(false)}});
    // The loop ended on 3.9.1, so this instance is actually read; CertificateId and
    // SchannelReplicators are gone from it after the replacement.
    EXPECT_EQ(model.GetHalyxServiceSettings(), RemoteHalyxServiceSettings{});
    // An empty script leaves WinNTReplicators NULL in the out-parameters.
    scripts["GetWinNTReplicators"] = [](Object&, const std::optional<Object>&) {};
    EXPECT_TRUE(model.GetReplicationPartners().empty());
}

// Each change field is optional; only the fields that are set reach the provider, under method and
// parameter names that depend on the version.
TEST_F(ReplicationProtocolTest, HalyxServiceChangesSendOnlyThePresentFields) {
    // Every field set: switch on, certificate, Windows accounts and certificate replicators.
    const RemoteHalyxServiceChanges everything{true, kCertificateId, kSids, std::vector<std::string>{"slave-1.example"}};
    struct Case {
        const char* what;
        const char* version;
        RemoteHalyxServiceChanges changes;
        /// The method called on the service, none when empty.
        const char* method;
        std::vector<std::string> sent;
    };
    // From 3.7 all fields go to Set; a 3.6.2 server takes only the Windows accounts, through
    // SetReplicationPartners under the name Partners.
    const Case cases[] = {
        {"nothing", "3.9.1", {}, "Set", {}},
        {"the switch", "3.9.1", {.certificateAuthentication = false}, "Set", {"EnableSchannel"}},
        {"the certificate", "3.7", {.certificateId = kCertificateId}, "Set", {"CertificateId"}},
        {"the partners", "3.7", {.windowsReplicators = kSids}, "Set", {"WinNTReplicators"}},
        {"everything", "3.9.1", everything, "Set",
         {"EnableSchannel", "CertificateId", "WinNTReplicators", "SchannelReplicators"}},
        {"partners to an older server", "3.6.2", {.windowsReplicators = kSids}, "SetReplicationPartners", {"Partners"}},
        // What such a server has anyway needs no call.
        {"no partners to an older server", "3.6.2",
         {.certificateAuthentication = false, .certificateReplicators = std::vector<std::string>{}}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseVersion(c.version);
        methodCalls.clear();
        // The previous case's in-parameters are dropped so they cannot be mistaken for this
        // call's.
        scripted.provider.lastIn.reset();
        model.SetHalyxServiceSettings(c.changes);
        // An empty method name marks a case that must make no provider call.
        if (*c.method == '\0') {
            EXPECT_TRUE(methodCalls.empty());
            continue;
        }
        // Even the empty change on 3.9.1 is expected to call Set, with nothing sent.
        EXPECT_EQ(methodCalls, std::vector<std::string>{std::string(kHalyxServicePath) + " " + c.method});
        EXPECT_EQ(Sent(), c.sent);
    }

    // The values as given, the accounts as Windows account objects.
    UseVersion("3.9.1");
    // The full change is repeated on 3.9.1 to check the sent values, not just their names.
    model.SetHalyxServiceSettings(everything);
    EXPECT_TRUE(LastIn("EnableSchannel").GetBoolean());
    EXPECT_EQ(LastIn("CertificateId").GetUInt8Array(), kCertificateId);
    EXPECT_EQ(SidsOf(LastIn("WinNTReplicators")), kSids);
    EXPECT_EQ(LastIn("SchannelReplicators").GetStringArray(), std::vector<std::string>{"slave-1.example"});
    // On 3.6.2 the Windows accounts go out as account objects under Partners.
    UseVersion("3.6.2");
    model.SetHalyxServiceSettings({.windowsReplicators = kSids});
    EXPECT_EQ(SidsOf(LastIn("Partners")), kSids);

    // An older server would drop certificate settings silently: refused before anything is sent.
    const RemoteHalyxServiceChanges refused[] = {
        {.certificateAuthentication = true, .windowsReplicators = kSids},
        {.certificateId = kCertificateId},
        {.certificateReplicators = std::vector<std::string>{"slave-1.example"}},
    };
    // Each refused change must throw E_INVALIDARG with no provider call recorded; the first also
    // carries accounts, which on their own an older server would accept.
    for (const RemoteHalyxServiceChanges& changes : refused) {
        methodCalls.clear();
        EXPECT_EQ(Catch<ComException>([&] { model.SetHalyxServiceSettings(changes); }, ComException(S_OK)).GetHResult(),
                  E_INVALIDARG);
        EXPECT_TRUE(methodCalls.empty());
    }
}
