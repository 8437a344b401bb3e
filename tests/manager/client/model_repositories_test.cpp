/*
 * Tests how the model reads, creates, changes and removes repositories and their entries. Free
 * tests run ReadRepositoryInfo, ReadRepositoryEntry, HalyxAuthOptionsObject and
 * ComposeRepositoryUrl directly on instances built in place. RepositoryProtocolTest puts the model
 * over a scripted provider whose method handler records each call and answers from a map keyed by
 * method name. Tests then inspect call order, in-parameters and the events received by the
 * subscribed log. With the real provider built in, RepositoriesOnRealProvider repeats the main
 * paths on a temporary root and uses the svn and svnadmin tools to commit, dump and verify.
 */
#include "manager/client/model.h"

#include "manager/client/remote_repositories.h"
#include "manager/client/version.h"
#include "model_event_log.h"
#include "session_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>

using session_test::Catch;
using session_test::MessageOf;
using session_test::ScriptedServer;
using namespace wmi_fake;

namespace {

using Values = std::vector<std::pair<std::string, Value>>;

// Features for a version string, as a model connected to that version would derive them.
ServerFeatures FeaturesOf(const char* version) { return FeaturesForVersion(ParseVersion(version)); }

// The properties every repository instance has.
Values Basic(const std::string& name, Values more = {}) {
    Values values = {{"Name", Value::String(name)},
                     {"URL", Value::String("https://host/svn/" + name)},
                     {"InheritedOnlyPermissions", Value::Boolean(false)},
                     {"ActiveAuthorizationSet", Value::UInt32(1)}};
    values.insert(values.end(), more.begin(), more.end());
    return values;
}

// Wraps the instance in the model's object type so the readers can take it.
WMIObject Repository(const Values& values) { return WMIObject(MakeInstance(kRepositoryClass, values)); }

// Waits for the call by polling and records what it was told.
class PollingMonitor : public IcAsyncCallMonitor {
public:
    void Run(IcAsyncCallStatus& activity) override {
        progress.push_back(activity.HasProgress());
        while (!activity.IsCompleted()) {
        }
    }
    std::vector<bool> progress;
};

// A model over the scripted provider; methods answer from `answers` by method name (a missing
// answer returns the method's out-parameters all NULL).
class RepositoryProtocolTest : public ::testing::Test {
protected:
    using Answer = std::function<void(Object& out, const std::optional<Object>& in)>;

    // The class is taken from the path up to its first dot, so both the static path
    // Tessaro_Repository and instance paths such as kAlphaPath resolve to the same schema class.
    RepositoryProtocolTest() {
        model.Subscribe(&log);
        scripted.provider.method = [this](std::string_view path, std::string_view method,
                                          const std::optional<Object>& in, const CallContext&) {
            const std::string className(path.substr(0, path.find('.')));
            calls.push_back(std::string(path) + " " + std::string(method));
            Object out = TessaroSchema().Get(className)->GetMethod(method).SpawnOutParameters();
            // An answer may fill out or throw; the tests expect a thrown failure's description to
            // surface from the model.
            if (const auto answer = answers.find(std::string(method)); answer != answers.end()) answer->second(out, in);
            return out;
        };
    }

    // The in-parameter `name` of the last call.
    Value LastIn(const char* name) const {
        // Returns a marker string when no call has had in-parameters, so a comparison fails
        // visibly instead of reading an empty optional.
        if (!scripted.provider.lastIn) return Value::String("<no in-parameters>");
        return scripted.provider.lastIn->Get(name);
    }

    // A provider failure whose extended error repeats the description with reason 0; the tests
    // compare only the description.
    static CallFailure Failure(HRESULT code, const std::string& description) {
        return CallFailure(code, description, ExtendedError(description, "summary", "details", 0));
    }

    testing_support::TempRoot root;
    // The newest features are in effect unless a test reconnects with another version.
    ScriptedServer scripted{"3.9.1"};
    CModel model;
    model_test::EventLog log;
    // Keyed by method name alone, so one answer serves every path that method is called on.
    std::map<std::string, Answer> answers;
    std::vector<std::string> calls;
};

constexpr const char* kAlphaPath = "Tessaro_Repository.Name=\"alpha\"";

} // namespace

TEST(RepositoryReading, FollowsTheTypeTheShardsAndTheServersFeatures) {
    struct Case {
        const char* what;
        const char* version;
        Values values;
        std::function<void(const RemoteRepositoryInfo&)> check;
    };
    // A 3.6 slave: Windows options without reading HalyxAuthOptions (NULL here), no profiles.
    const auto slave36 = [](const RemoteRepositoryInfo& info) {
        EXPECT_EQ(info.type, 2);
        EXPECT_EQ(info.masterServer, "master.example");
        EXPECT_EQ(info.masterRepository, "origin");
        ASSERT_TRUE(info.authOptions);
        EXPECT_EQ(info.authOptions->GetType(), RemoteHalyxAuthOptions::kWinNT);
        // 0 means the set was not read; this 3.6 instance carries no such property at all.
        EXPECT_EQ(info.activeAuthorizationSet, 0u);
    };
    // Certificate options with mutual authentication, embedded in the 3.7 slave below.
    const Object schannel = MakeInstance("Tessaro_HalyxSchannelAuthOptions", {{"MutualAuthentication", Value::Boolean(true)}});
    // Without Type only the basic fields are read; with ShardSize 0 the shard counts stay empty
    // though present; on 3.8 CompressionType stays empty though present; the 3.6 slave gets WinNT
    // options with no HalyxAuthOptions property present.
    const Case cases[] = {
        {"a folder that is no readable repository", "3.9",
         // Properties that would be read with a type are present but must be ignored.
         Basic("broken", {{"InheritedOnlyPermissions", Value::Boolean(true)},
                          {"Path", Value::String("C:\\Repositories\\broken")},
                          {"FormatNumber", Value::UInt32(7)},
                          {"ActiveAuthorizationSet", Value::UInt32(2)}}),
         [](const RemoteRepositoryInfo& info) {
             EXPECT_EQ(info.name, "broken");
             EXPECT_EQ(info.url, "https://host/svn/broken");
             EXPECT_TRUE(info.inheritedOnlyPermissions);
             EXPECT_FALSE(info.type);
             EXPECT_FALSE(info.path);
             EXPECT_FALSE(info.formatNumber);
             EXPECT_FALSE(info.uuid);
             EXPECT_FALSE(info.shardSize);
             EXPECT_FALSE(info.totalShards);
             EXPECT_FALSE(info.logAddressing);
             EXPECT_FALSE(info.authOptions);
             EXPECT_EQ(info.activeAuthorizationSet, 2u);
         }},
        {"unsharded FSFS", "3.9",
         Basic("flat", {{"Type", Value::UInt32(0)},
                        {"Path", Value::String("C:\\Repositories\\flat")},
                        {"TotalRevisions", Value::UInt32(12)},
                        {"FormatNumber", Value::UInt32(8)},
                        {"UUID", Value::String("0b8c2a5e-1f7a-4a53-9f3e-5a0d3f6f1c11")},
                        {"ShardSize", Value::UInt32(0)},
                        {"TotalShards", Value::UInt32(9)},
                        {"PackedShards", Value::UInt32(9)},
                        {"LogAddressing", Value::Boolean(true)},
                        {"CompressionType", Value::String("lz4")}}),
         [](const RemoteRepositoryInfo& info) {
             EXPECT_EQ(info.type, 0);
             EXPECT_EQ(info.path, "C:\\Repositories\\flat");
             EXPECT_EQ(info.totalRevisions, 12);
             EXPECT_EQ(info.formatNumber, 8u);
             EXPECT_EQ(info.uuid, "0b8c2a5e-1f7a-4a53-9f3e-5a0d3f6f1c11");
             EXPECT_EQ(info.shardSize, 0u);
             EXPECT_FALSE(info.totalShards);
             EXPECT_FALSE(info.packedShards);
             EXPECT_EQ(info.logAddressing, true);
             EXPECT_EQ(info.compressionType, "lz4");
             EXPECT_FALSE(info.masterServer);
             EXPECT_FALSE(info.authOptions);
             EXPECT_EQ(info.activeAuthorizationSet, 1u);
         }},
        {"sharded FSFS on a server without compression", "3.8",
         Basic("sharded", {{"Type", Value::UInt32(0)},
                           {"FormatNumber", Value::UInt32(7)},
                           {"ShardSize", Value::UInt32(1000)},
                           {"TotalShards", Value::UInt32(3)},
                           {"PackedShards", Value::UInt32(2)},
                           {"LogAddressing", Value::Boolean(false)},
                           {"CompressionType", Value::String("lz4")}}),
         [](const RemoteRepositoryInfo& info) {
             EXPECT_EQ(info.shardSize, 1000u);
             EXPECT_EQ(info.totalShards, 3u);
             EXPECT_EQ(info.packedShards, 2u);
             EXPECT_FALSE(info.compressionType);
             EXPECT_FALSE(info.uuid);
             EXPECT_FALSE(info.totalRevisions);
         }},
        {"slave on a 3.6 server", "3.6",
         {{"Name", Value::String("copy")},
          {"URL", Value::String("http://host/svn/copy")},
          {"InheritedOnlyPermissions", Value::Boolean(false)},
          {"Type", Value::UInt32(2)},
          {"FormatNumber", Value::UInt32(107)},
          {"ShardSize", Value::UInt32(0)},
          {"LogAddressing", Value::Boolean(false)},
          {"MasterServer", Value::String("master.example")},
          {"MasterRepository", Value::String("origin")}},
         slave36},
        {"slave with certificate options", "3.7",
         Basic("copy", {{"Type", Value::UInt32(2)},
                        {"FormatNumber", Value::UInt32(107)},
                        {"ShardSize", Value::UInt32(0)},
                        {"LogAddressing", Value::Boolean(false)},
                        {"HalyxAuthOptions", Value::EmbeddedObject(schannel)}}),
         [](const RemoteRepositoryInfo& info) {
             ASSERT_TRUE(info.authOptions);
             EXPECT_EQ(info.authOptions->GetType(), RemoteHalyxAuthOptions::kSchannel);
             EXPECT_TRUE(dynamic_cast<const RemoteHalyxSchannelAuthOptions&>(*info.authOptions).mutualAuthentication);
             EXPECT_FALSE(info.masterServer);
             // A copy owns its own options.
             const RemoteRepositoryInfo copy = info;
             ASSERT_TRUE(copy.authOptions);
             // Distinct addresses show the copy holds its own options object rather than sharing
             // the original's.
             EXPECT_NE(copy.authOptions.get(), info.authOptions.get());
             EXPECT_EQ(copy.authOptions->GetType(), RemoteHalyxAuthOptions::kSchannel);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is read under the features of its own version.
        const RemoteRepositoryInfo info = ReadRepositoryInfo(Repository(c.values), FeaturesOf(c.version));
        c.check(info);
    }
}

// Unexpected content throws a SimpleException whose message is compared exactly: options of
// another class, and authorization sets 0 and 4, while 1 and 2 read without error elsewhere.
TEST(RepositoryReading, RefusesUnexpectedValuesWithTheirTexts) {
    const Values slave = {{"Type", Value::UInt32(2)},
                          {"FormatNumber", Value::UInt32(107)},
                          {"ShardSize", Value::UInt32(0)},
                          {"LogAddressing", Value::Boolean(false)}};
    // A slave whose options are an instance of an unrelated class.
    Values foreignOptions = slave;
    foreignOptions.emplace_back("HalyxAuthOptions",
                                Value::EmbeddedObject(MakeInstance("Tessaro_Everyone", {{"Name", Value::String("x")}})));
    struct Case {
        Values values;
        const char* message;
    };
    const Case cases[] = {
        {Basic("r", foreignOptions), "Unexpected authentication options type."},
        {Basic("r", {{"ActiveAuthorizationSet", Value::UInt32(0)}}),
         "Unexpected value of the 'ActiveAuthorizationSet' property (0)."},
        {Basic("r", {{"ActiveAuthorizationSet", Value::UInt32(4)}}),
         "Unexpected value of the 'ActiveAuthorizationSet' property (4)."},
    };
    for (const Case& c : cases) {
        // Read with 3.9 features, where both the options and the authorization set are read.
        EXPECT_EQ(Catch<SimpleException>([&] { ReadRepositoryInfo(Repository(c.values), FeaturesOf("3.9")); },
                                         SimpleException::FromText(""))
                      .GetMessage(),
                  c.message);
    }
    // A 3.6 server has no profiles: the value is not even read.
    EXPECT_EQ(ReadRepositoryInfo(Repository(Basic("r", {{"ActiveAuthorizationSet", Value::UInt32(9)}})),
                                 FeaturesOf("3.6"))
                  .activeAuthorizationSet,
              0u);
}

// Kind 1 reads as Folder and both 0 and 7 as File, so any value but 1 is a file; an absent
// ParentPath reads as an empty string.
TEST(RepositoryReading, EntriesReadKindOneAsFolderAndANullParentAsEmpty) {
    struct Case {
        std::uint32_t kind;
        std::optional<std::string> parent;
        RemoteEntryKind expected;
    };
    const Case cases[] = {
        {1, "/", RemoteEntryKind::Folder},
        {0, "/trunk", RemoteEntryKind::File},
        {7, std::nullopt, RemoteEntryKind::File},
    };
    for (const Case& c : cases) {
        Values values = {{"RepositoryName", Value::String("alpha")},
                         {"Path", Value::String("/trunk/x")},
                         {"Name", Value::String("x")},
                         {"URL", Value::String("https://host/svn/alpha/trunk/x")},
                         {"Kind", Value::UInt32(c.kind)},
                         {"InheritedOnlyPermissions", Value::Boolean(true)}};
        // ParentPath is added only when given, leaving it NULL in the third case.
        if (c.parent) values.emplace_back("ParentPath", Value::String(*c.parent));
        const RemoteRepositoryEntry entry = ReadRepositoryEntry(WMIObject(MakeInstance(kRepositoryEntryClass, values)));
        EXPECT_EQ(entry, (RemoteRepositoryEntry{"alpha", "/trunk/x", "x", c.parent.value_or(""),
                                                "https://host/svn/alpha/trunk/x", c.expected, true}));
    }
}

// Turns options back into provider objects, using the connected server's two classes as templates:
// null gives an empty object, WinNT its class, certificate options their class with the mutual
// flag copied.
TEST(RepositoryReading, AuthenticationOptionsBecomeTheirProviderObjects) {
    ScriptedServer scripted;
    CModel model;
    RemoteServer& server = model.GetServer();
    const WMIObject& winNT = server.GetHalyxWinNTAuthOptionsClass().GetClass();
    const WMIObject& schannel = server.GetHalyxSchannelAuthOptionsClass().GetClass();

    EXPECT_EQ(HalyxAuthOptionsObject(nullptr, winNT, schannel).IsEmpty(), true);
    const RemoteHalyxWinNTAuthOptions windows;
    EXPECT_EQ(HalyxAuthOptionsObject(&windows, winNT, schannel).GetClassName(), "Tessaro_HalyxWinNTAuthOptions");
    for (const bool mutual : {false, true}) {
        const RemoteHalyxSchannelAuthOptions certificate(mutual);
        const WMIObject object = HalyxAuthOptionsObject(&certificate, winNT, schannel);
        EXPECT_EQ(object.GetClassName(), "Tessaro_HalyxSchannelAuthOptions");
        EXPECT_EQ(object.GetBool("MutualAuthentication"), mutual);
    }
}

// The port is left out only when it is the standard one for the scheme in use, 80 for http and 443
// for https; port 443 over http is still shown, and a blank in the name is kept as it is.
TEST(RepositoryUrl, IsComposedFromSchemeServerNamePortUnlessStandardPrefixAndName) {
    struct Case {
        bool secure;
        std::uint32_t unsecurePort;
        std::uint32_t securePort;
        const char* name;
        const char* url;
    };
    const Case cases[] = {
        {true, 80, 8443, "alpha", "https://svn.example:8443/svn/alpha"},
        {true, 8080, 443, "alpha", "https://svn.example/svn/alpha"},
        {false, 80, 8443, "alpha", "http://svn.example/svn/alpha"},
        {false, 8080, 443, "my repo", "http://svn.example:8080/svn/my repo"},
        {false, 443, 80, "x", "http://svn.example:443/svn/x"},
    };
    for (const Case& c : cases) {
        RemoteServerSettings settings;
        settings.serverName = "svn.example";
        // The custom name is switched on but must not appear in any URL.
        settings.useCustomServerName = true;
        settings.customServerName = "ignored.example";
        settings.repositoriesUrlPrefix = "/svn";
        settings.useSecureConnection = c.secure;
        settings.unsecurePort = c.unsecurePort;
        settings.securePort = c.securePort;
        EXPECT_EQ(ComposeRepositoryUrl(settings, c.name), c.url);
    }
}

// Inserted as b then a, the names are expected as a, b, the order the scripted provider enumerates
// them; an unknown name reads as WBEM_E_NOT_FOUND.
TEST_F(RepositoryProtocolTest, ListsAndReadsRepositoriesInEnumerationOrder) {
    scripted.provider.instances.emplace("Tessaro_Repository.Name=\"b\"", MakeInstance(kRepositoryClass, Basic("b")));
    scripted.provider.instances.emplace("Tessaro_Repository.Name=\"a\"", MakeInstance(kRepositoryClass, Basic("a")));
    EXPECT_EQ(model.ListRepositoryNames(), (std::vector<std::string>{"a", "b"}));
    const std::vector<RemoteRepositoryInfo> list = model.ListRepositories();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].url, "https://host/svn/b");
    EXPECT_EQ(model.GetRepository("b").name, "b");
    EXPECT_TRUE(model.RepositoryExists("a"));
    EXPECT_FALSE(model.RepositoryExists("c"));
    EXPECT_EQ(Catch<ComException>([&] { model.GetRepository("c"); }, ComException(S_OK)).GetHResult(),
              WBEM_E_NOT_FOUND);

    // A name the path parser refuses never reaches the provider.
    const std::size_t before = scripted.provider.calls.size();
    // One name holds a control character and the other an invalid byte; both the existence check
    // and SetHook must refuse them with WBEM_E_INVALID_PARAMETER.
    for (const std::string& hostile : {std::string("a\x01"), std::string("bad\xff")}) {
        EXPECT_EQ(Catch<ComException>([&] { model.RepositoryExists(hostile); }, ComException(S_OK)).GetHResult(),
                  WBEM_E_INVALID_PARAMETER);
        EXPECT_EQ(Catch<ComException>([&] { model.SetHook(hostile, 4, ""); }, ComException(S_OK)).GetHResult(),
                  WBEM_E_INVALID_PARAMETER);
    }
    EXPECT_EQ(scripted.provider.calls.size(), before);
}

// Creation calls the create method; with structure it then calls CreateFolders on the new
// repository's path. The added event follows whenever creation itself succeeded, even when
// CreateFolders throws, while a failed create makes no further call and no event.
TEST_F(RepositoryProtocolTest, CreationAddsTheStructureAndTellsTheTreeEvenWhenTheStructureFails) {
    struct Case {
        const char* method;
        bool withStructure;
        bool foldersFail;
        bool createFails;
    };
    const Case cases[] = {
        {"Create", false, false, false},
        {"Create", true, false, false},
        {"Create", true, true, false},
        {"CreateHalyxMaster", true, true, false},
        {"CreateHalyxMaster", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.withStructure ? " structure" : "") +
                     (c.foldersFail ? " folders-fail" : "") + (c.createFails ? " create-fails" : ""));
        calls.clear();
        log.lines.clear();
        // Holds the CreateFolders in-parameters, so they are checked only when that method was
        // reached.
        std::optional<Object> foldersIn;
        // Every create variant must send Name alpha; the failing case throws the provider's
        // already-exists error.
        answers[c.method] = [&](Object&, const std::optional<Object>& in) {
            EXPECT_EQ(in->Get("Name").GetString(), "alpha");
            if (c.createFails) throw Failure(WBEM_E_ALREADY_EXISTS, "A repository named 'alpha' already exists.");
        };
        answers["CreateFolders"] = [&](Object&, const std::optional<Object>& in) {
            foldersIn = in;
            if (c.foldersFail) throw Failure(WBEM_E_FAILED, "The disk is full.");
        };
        const auto create = [&] {
            if (std::string(c.method) == "Create") model.CreateRepository("alpha", c.withStructure);
            else model.CreateHalyxMaster("alpha", c.withStructure);
        };
        // Either failure must surface with the provider's own description.
        if (c.createFails || c.foldersFail) {
            EXPECT_EQ(Catch<WMIClientException>(create, WMIClientException(S_OK, "", "", "", 0)).GetDescription(),
                      c.createFails ? "A repository named 'alpha' already exists." : "The disk is full.");
        } else {
            create();
        }
        std::vector<std::string> expectedCalls = {std::string("Tessaro_Repository ") + c.method};
        // CreateFolders follows only when structure was requested and creation succeeded.
        if (c.withStructure && !c.createFails) expectedCalls.push_back(std::string(kAlphaPath) + " CreateFolders");
        EXPECT_EQ(calls, expectedCalls);
        EXPECT_EQ(log.lines, c.createFails ? std::vector<std::string>{} : std::vector<std::string>{"added alpha"});
        // The structure is trunk, branches and tags, committed with the message Initial structure.
        if (foldersIn) {
            EXPECT_EQ(foldersIn->Get("Folders").GetStringArray(), (std::vector<std::string>{"trunk", "branches", "tags"}));
            EXPECT_EQ(foldersIn->Get("Message").GetString(), "Initial structure.");
        }
    }
}

// Each operation goes through ExecMethodAsync, runs under the monitor and only then emits its
// event. Delete reports no progress even on 3.9; the imports report progress on the newer versions
// tested but not on 3.5.
TEST_F(RepositoryProtocolTest, AsynchronousOperationsRunUnderTheMonitorAndThenTellTheListeners) {
    struct Case {
        const char* version;
        const char* operation;
        std::uint32_t mode;
        bool progress;
        const char* event;
    };
    const Case cases[] = {
        {"3.9", "Delete", 0, false, "deleted alpha"},
        {"3.5", "ImportRepository", 0, false, "added alpha"},
        {"3.6", "ImportRepository", 1, true, "added alpha"},
        {"3.5", "ImportHalyxMaster", 0, false, "added alpha"},
        {"3.9", "ImportHalyxMaster", 0, true, "added alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.operation + " " + std::to_string(c.mode));
        // Reconnects so the model uses the version of this case.
        scripted.SetVersion(c.version);
        model.Connect("", /*deferred=*/true);
        log.lines.clear();
        PollingMonitor monitor;
        const std::string operation = c.operation;
        if (operation == "Delete") model.DeleteRepository("alpha", monitor);
        else if (operation == "ImportRepository") model.ImportRepository("alpha", "C:\\dumps\\a.dump", c.mode, monitor);
        else model.ImportHalyxMaster("alpha", "C:\\old\\alpha", true, false, true, monitor);

        EXPECT_EQ(scripted.provider.calls.back(), "ExecMethodAsync Tessaro_Repository." + operation);
        EXPECT_EQ(monitor.progress, std::vector<bool>{c.progress});
        EXPECT_EQ(log.lines, std::vector<std::string>{c.event});
        EXPECT_EQ(LastIn("Name").GetString(), "alpha");
        ASSERT_EQ(scripted.provider.lastContext.size(), 1u);
        // Exactly one context value is sent with each asynchronous call.
        EXPECT_EQ(scripted.provider.lastContext.begin()->second.size(), 38u);
        if (operation == "ImportRepository") {
            EXPECT_EQ(LastIn("ImportPath").GetString(), "C:\\dumps\\a.dump");
            // Mode 0 is not sent at all.
            EXPECT_EQ(LastIn("ImportMode").IsNull(), c.mode == 0);
            if (c.mode != 0) {
                EXPECT_EQ(LastIn("ImportMode").GetUInt32(), c.mode);
            }
        }
        if (operation == "ImportHalyxMaster") {
            // The three import flags are sent as given: permissions true, delegation false, hooks
            // true.
            EXPECT_TRUE(LastIn("ImportPermissions").GetBoolean());
            EXPECT_FALSE(LastIn("ImportDelegation").GetBoolean());
            EXPECT_TRUE(LastIn("ImportHooks").GetBoolean());
        }
    }

    // A call that ends in failure raises it from the monitor; no event.
    log.lines.clear();
    // A prepared failing result makes the next asynchronous call end in failure, which the
    // deletion must raise with this description.
    scripted.provider.asyncResult = std::make_shared<FakeCallResult>();
    scripted.provider.asyncResult->Fail(Failure(WBEM_E_FAILED, "The repository is locked."));
    PollingMonitor monitor;
    EXPECT_EQ(Catch<WMIClientException>([&] { model.DeleteRepository("alpha", monitor); },
                                         WMIClientException(S_OK, "", "", "", 0))
                  .GetDescription(),
              "The repository is locked.");
    EXPECT_TRUE(log.lines.empty());
}

// GetSize runs as an activity with no progress and no in-parameters; its result maps Size,
// SizeOnDisk, TotalFiles and TotalFolders in that order, keeping the full 64-bit range.
TEST_F(RepositoryProtocolTest, SizeIsAnActivityWhoseResultHoldsTheFourCounters) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    answers["GetSize"] = [](Object& out, const std::optional<Object>& in) {
        EXPECT_FALSE(in);
        out.Put("Size", Value::UInt64(kMax));
        out.Put("SizeOnDisk", Value::UInt64(8192));
        out.Put("TotalFiles", Value::UInt64(3));
        out.Put("TotalFolders", Value::UInt64(2));
    };
    const auto activity = model.GetRepositorySize("alpha");
    EXPECT_FALSE(activity->HasProgress());
    EXPECT_EQ(scripted.provider.calls.back(), std::string("ExecMethodAsync ") + kAlphaPath + ".GetSize");
    // The scripted activity is expected to be complete on return, so its result is read without a
    // monitor.
    ASSERT_TRUE(activity->IsCompleted());
    EXPECT_EQ(activity->GetResult(), (RepositoryStorageStats{kMax, 8192, 3, 2}));
    EXPECT_TRUE(log.lines.empty());
}

// Children keep the provider's order, zeta before alpha, with their kinds; a NULL Children reads
// as an empty list.
TEST_F(RepositoryProtocolTest, EntriesComeInProviderOrderAndUrlsFromEntryOrService) {
    answers["GetChildren"] = [](Object& out, const std::optional<Object>& in) {
        EXPECT_EQ(in->Get("Path").GetString(), "/trunk");
        std::vector<Object> children;
        for (const auto& [name, kind] : {std::pair{"zeta", 0u}, std::pair{"alpha", 1u}}) {
            children.push_back(MakeInstance(kRepositoryEntryClass, {{"RepositoryName", Value::String("alpha")},
                                                                    {"Path", Value::String(std::string("/trunk/") + name)},
                                                                    {"Name", Value::String(name)},
                                                                    {"ParentPath", Value::String("/trunk")},
                                                                    {"URL", Value::String("u")},
                                                                    {"Kind", Value::UInt32(kind)},
                                                                    {"InheritedOnlyPermissions", Value::Boolean(false)}}));
        }
        out.Put("Children", Value::ObjectArray(std::move(children)));
    };
    const std::vector<RemoteRepositoryEntry> children = model.GetChildren("alpha", "/trunk");
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].name, "zeta");
    EXPECT_EQ(children[0].kind, RemoteEntryKind::File);
    EXPECT_EQ(children[1].kind, RemoteEntryKind::Folder);
    answers.erase("GetChildren");
    EXPECT_TRUE(model.GetChildren("alpha", "/empty").empty()); // NULL Children

    scripted.provider.instances.emplace(
        "Tessaro_Service.Name=\"TessaroServer\"",
        MakeInstance(kServiceClass, {{"Name", Value::String("TessaroServer")}, {"URL", Value::String("https://host/svn/")}}));
    scripted.provider.instances.emplace(
        "Tessaro_RepositoryEntry.Path=\"/trunk\",RepositoryName=\"alpha\"",
        MakeInstance(kRepositoryEntryClass, {{"RepositoryName", Value::String("alpha")},
                                             {"Path", Value::String("/trunk")},
                                             {"Name", Value::String("trunk")},
                                             {"URL", Value::String("https://host/svn/alpha/trunk")},
                                             {"Kind", Value::UInt32(1)},
                                             {"InheritedOnlyPermissions", Value::Boolean(false)}}));
    // An empty repository name reads the URL of the service instance and ignores the path.
    EXPECT_EQ(model.GetUrl("", "/ignored"), "https://host/svn/");
    // With a repository name the URL comes from the entry instance at that path.
    EXPECT_EQ(model.GetUrl("alpha", "/trunk"), "https://host/svn/alpha/trunk");
    const RemoteRepositoryEntry trunk = model.GetEntry("alpha", "/trunk");
    EXPECT_EQ(trunk.kind, RemoteEntryKind::Folder);
    // This entry instance has no ParentPath, so it reads as empty.
    EXPECT_EQ(trunk.parentPath, "");
}

// GetHook's ReturnValue decides whether a hook exists, and the script answers true only for kind
// 4. Conversions return the provider's value, and upgrade maps each provider answer to its result
// or a raised failure, each emitting events as checked below.
TEST_F(RepositoryProtocolTest, HooksConversionsAndUpgradeAnswerAsTheProviderSays) {
    answers["GetHook"] = [](Object& out, const std::optional<Object>& in) {
        const bool present = in->Get("Kind").GetUInt32() == 4;
        if (present) out.Put("Hook", Value::String("#!/bin/sh\nexit 1\n"));
        out.Put("ReturnValue", Value::Boolean(present));
    };
    EXPECT_EQ(model.GetHook("alpha", 4), (RemoteHookScript{"#!/bin/sh\nexit 1\n", true}));
    // Kind 8 gets ReturnValue false and no Hook, giving an empty script that does not exist.
    EXPECT_EQ(model.GetHook("alpha", 8), (RemoteHookScript{"", false}));
    model.SetHook("alpha", 6, "text");
    EXPECT_EQ(LastIn("Kind").GetUInt32(), 6u);
    EXPECT_EQ(LastIn("Hook").GetString(), "text");
    model.DeleteHook("alpha", 2);
    EXPECT_EQ(calls.back(), std::string(kAlphaPath) + " DeleteHook");

    answers["GetImportSourceType"] = [](Object& out, const std::optional<Object>& in) {
        EXPECT_EQ(in->Get("Path").GetString(), "C:\\old");
        out.Put("ReturnValue", Value::UInt32(1));
    };
    EXPECT_EQ(model.GetImportSourceType("C:\\old"), 1u);

    for (const std::uint32_t result : {0u, 1u, 2u}) {
        log.lines.clear();
        for (const char* method : {"ConvertToFsfs", "ConvertToHalyx"}) {
            // The answers capture result by reference, so each round's value is the one the
            // conversions return.
            answers[method] = [&](Object& out, const std::optional<Object>&) { out.Put("ReturnValue", Value::UInt32(result)); };
        }
        EXPECT_EQ(model.ConvertToFsfs("alpha"), result);
        EXPECT_EQ(model.ConvertToHalyx("alpha"), result);
        // Result 0 gives one event per conversion, two in all; results 1 and 2 give none.
        EXPECT_EQ(log.lines.size(), result == 0 ? 2u : 0u);
    }

    struct UpgradeCase {
        HRESULT answer;
        std::uint32_t result;
        const char* event;
    };
    // S_OK upgrades with an event; WBEM_E_NOT_FOUND becomes result 1 without an event rather than
    // an exception; WBEM_E_FAILED is raised.
    const UpgradeCase upgrades[] = {
        {S_OK, 0, "upgraded alpha"},
        {WBEM_E_NOT_FOUND, 1, nullptr},
        {WBEM_E_FAILED, 0, nullptr},
    };
    for (const UpgradeCase& c : upgrades) {
        log.lines.clear();
        answers["Upgrade"] = [&](Object&, const std::optional<Object>&) {
            if (FAILED(c.answer)) throw Failure(c.answer, "upgrade answer");
        };
        if (c.answer == WBEM_E_FAILED) {
            // The raised message is expected to start with the provider's description.
            EXPECT_EQ(MessageOf([&] { model.UpgradeRepository("alpha"); }).find("upgrade answer"), 0u);
        } else {
            EXPECT_EQ(model.UpgradeRepository("alpha"), c.result);
        }
        EXPECT_EQ(log.lines, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
    }
}

#ifdef TESSARO_HAVE_PROVIDER
#include "manager/client/async_call_monitor_headless.h"
#include "platform/base/ui_thread.h"
#include "platform/registry/registry.h"
#include "provider/core/install.h"

namespace {

// The model over the real provider on a temporary root.
class RepositoriesOnRealProvider : public ::testing::Test {
protected:
    // A queued UI dispatcher is installed for the fixture's lifetime and the log subscribed before
    // any action.
    RepositoriesOnRealProvider() {
        platform::SetUiDispatcher(&ui);
        model.Subscribe(&log);
        // URLs are composed from the server's port; give the fresh root one if it has none yet.
        namespace registry = platform::registry;
        registry::Key key;
        if (registry::Key::Open(registry::Hive::LocalMachine, provider::kServerConfigurationKey,
                                registry::Access::ReadWrite, key) == ERROR_SUCCESS) {
            std::uint32_t port = 0;
            // Only a missing port is set; an existing UnsecurePort is left as it is.
            if (key.GetDword("UnsecurePort", port) != ERROR_SUCCESS) key.SetDword("UnsecurePort", 8080);
        }
    }
    // Clears the dispatcher so no later test sees a pointer to this fixture's destroyed ui.
    ~RepositoriesOnRealProvider() override { platform::SetUiDispatcher(nullptr); }

    // Entry names in the order given, for comparing listings.
    static std::vector<std::string> Names(const std::vector<RemoteRepositoryEntry>& entries) {
        std::vector<std::string> names;
        for (const RemoteRepositoryEntry& entry : entries) names.push_back(entry.name);
        return names;
    }

    // Declared first, the server is destroyed last, after the model that talks to it.
    session_test::InProcessServer server;
    platform::QueuedUiDispatcher ui;
    CModel model;
    model_test::EventLog log;
};

} // namespace

// Structure gives three root folders listed in sorted order, each with parent /. A profile change
// logs its own event. Revisions count 1 after creation with structure and 3 after one folder
// creation and one deletion.
TEST_F(RepositoriesOnRealProvider, CreatedWithStructureShowsTrunkBranchesAndTagsAndReadsItsFacts) {
    model.CreateRepository("alpha", /*withStructure=*/true);
    EXPECT_EQ(log.lines, std::vector<std::string>{"added alpha"});

    const std::vector<RemoteRepositoryEntry> top = model.GetChildren("alpha", "/");
    EXPECT_EQ(Names(top), (std::vector<std::string>{"branches", "tags", "trunk"}));
    for (const RemoteRepositoryEntry& entry : top) {
        EXPECT_EQ(entry.kind, RemoteEntryKind::Folder);
        EXPECT_EQ(entry.parentPath, "/");
        EXPECT_EQ(entry.path, "/" + entry.name);
        EXPECT_EQ(entry.repositoryName, "alpha");
    }

    model.SetActiveAuthorizationSet("alpha", 2);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"added alpha", "profile alpha 2"}));
    const RemoteRepositoryInfo info = model.GetRepository("alpha");
    EXPECT_EQ(info.activeAuthorizationSet, 2u);
    EXPECT_EQ(info.type, 0);
    EXPECT_EQ(info.totalRevisions, 1);
    EXPECT_GT(info.formatNumber.value_or(0), 0u);
    // 36 characters is the length of a UUID in its text form.
    EXPECT_EQ(info.uuid.value_or("").size(), 36u);
    EXPECT_TRUE(info.shardSize);
    EXPECT_TRUE(info.logAddressing);
    EXPECT_EQ(model.ListRepositoryNames(), std::vector<std::string>{"alpha"});
    EXPECT_TRUE(info.url.starts_with("http://")) << info.url;
    EXPECT_TRUE(info.url.ends_with("/svn/alpha")) << info.url;
    // top[2] is trunk, the last of the sorted names.
    EXPECT_EQ(top[2].url, info.url + "/trunk");
    EXPECT_EQ(model.GetUrl("alpha", "/trunk"), info.url + "/trunk");

    model.CreateFolders("alpha", {"trunk/src", "trunk/doc"}, "Two folders.");
    EXPECT_EQ(Names(model.GetChildren("alpha", "/trunk")), (std::vector<std::string>{"doc", "src"}));
    model.DeleteFolders("alpha", {"trunk/doc"}, "One less.");
    EXPECT_EQ(Names(model.GetChildren("alpha", "/trunk")), std::vector<std::string>{"src"});
    EXPECT_EQ(model.GetRepository("alpha").totalRevisions, 3);
    EXPECT_EQ(model.GetEntry("alpha", "/trunk/src").parentPath, "/trunk");
    // The root has no parent, which reads as empty.
    EXPECT_EQ(model.GetEntry("alpha", "/").parentPath, "");
}

// A hook of kind 4 that exits 1 must make a real svn mkdir fail with the hook's message in the
// output; after the hook is deleted a second mkdir succeeds, and a rename keeps the content.
TEST_F(RepositoriesOnRealProvider, APreCommitHookSetThroughTheModelRefusesARealCommit) {
    model.CreateRepository("alpha", false);
    const std::string script = "#!/bin/sh\necho refused by the hook >&2\nexit 1\n";
    EXPECT_EQ(model.GetHook("alpha", 4), (RemoteHookScript{"", false}));
    model.SetHook("alpha", 4, script);
    EXPECT_EQ(model.GetHook("alpha", 4), (RemoteHookScript{script, true}));

    // `svn mkdir` straight into the repository, with its own configuration folder.
    const std::filesystem::path folder = server.Provider().Layout().repositories / "alpha";
    // The output file and the svn configuration folder sit beside the repositories folder, two
    // levels above the repository.
    const std::filesystem::path output = folder.parent_path().parent_path() / "svn-output.txt";
    const auto svnMkdir = [&](const std::string& name) {
        // A private configuration folder keeps the user's svn settings out of the run, and the
        // file URL commits straight into the repository without a server.
        const std::string command = "svn mkdir --non-interactive --config-dir '" +
                                    (folder.parent_path().parent_path() / "svn-config").string() + "' -m made 'file://" +
                                    folder.string() + "/" + name + "' >'" + output.string() + "' 2>&1";
        return std::system(command.c_str());
    };
    // A non-zero exit status means the commit was refused.
    EXPECT_NE(svnMkdir("first"), 0);
    std::ifstream refused(output);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(refused), {}).find("refused by the hook"), std::string::npos);
    EXPECT_TRUE(model.GetChildren("alpha", "/").empty());

    model.DeleteHook("alpha", 4);
    EXPECT_FALSE(model.GetHook("alpha", 4).exists);
    EXPECT_EQ(svnMkdir("second"), 0);
    EXPECT_EQ(Names(model.GetChildren("alpha", "/")), std::vector<std::string>{"second"});

    model.RenameRepository("alpha", "beta");
    EXPECT_FALSE(model.RepositoryExists("alpha"));
    EXPECT_EQ(Names(model.GetChildren("beta", "/")), std::vector<std::string>{"second"});
    // The rename is logged as one event with both names; hook changes log nothing.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"added alpha", "renamed alpha beta"}));
}

TEST_F(RepositoriesOnRealProvider, SizeAndDeletionRunAsActivities) {
    model.CreateRepository("alpha", true);
    // The headless monitor polls every 20 ms and gives up after 20 s.
    HeadlessAsyncCallMonitor::Options options;
    options.pollInterval = std::chrono::milliseconds(20);
    options.timeout = std::chrono::seconds(20);
    HeadlessAsyncCallMonitor monitor(ui, options);

    const auto size = model.GetRepositorySize("alpha");
    monitor.Run(*size);
    const RepositoryStorageStats stats = size->GetResult();
    EXPECT_GT(stats.totalFiles, 0u);
    EXPECT_GT(stats.totalFolders, 0u);
    EXPECT_GT(stats.size, 0u);
    EXPECT_GE(stats.sizeOnDisk, 4096u);

    model.DeleteRepository("alpha", monitor);
    EXPECT_FALSE(model.RepositoryExists("alpha"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"added alpha", "deleted alpha"}));
    // A second deletion fails at the provider and tells no one.
    EXPECT_THROW(model.DeleteRepository("alpha", monitor), ComException);
    EXPECT_EQ(log.lines.size(), 2u);
}

// A dump taken with svnadmin is loaded in mode 1 and the repository folder copied in mode 0; both
// results hold the structure and pass svnadmin verify, while a dump in mode 0 is refused and
// creates nothing.
TEST_F(RepositoriesOnRealProvider, ImportsOfADumpAndOfAFolderRunUnderTheMonitor) {
    model.CreateRepository("alpha", true);
    // A dump of it on drive C:, which the provider maps to its own folder.
    const std::filesystem::path driveC = server.Provider().Layout().repositories.parent_path();
    std::filesystem::create_directories(driveC / "dumps");
    const std::string dump = "svnadmin dump -q '" + (server.Provider().Layout().repositories / "alpha").string() +
                             "' >'" + (driveC / "dumps" / "alpha.dump").string() + "'";
    ASSERT_EQ(std::system(dump.c_str()), 0);

    // A repository folder is reported as import source type 0.
    EXPECT_EQ(model.GetImportSourceType("C:\\Repositories\\alpha"), 0u);
    HeadlessAsyncCallMonitor::Options options;
    options.pollInterval = std::chrono::milliseconds(20);
    options.timeout = std::chrono::seconds(20);
    HeadlessAsyncCallMonitor monitor(ui, options);
    model.ImportRepository("loaded", "C:\\dumps\\alpha.dump", 1, monitor);
    model.ImportRepository("copied", "C:\\Repositories\\alpha", 0, monitor);
    for (const char* name : {"loaded", "copied"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Names(model.GetChildren(name, "/")), (std::vector<std::string>{"branches", "tags", "trunk"}));
        const std::string verify =
            "svnadmin verify -q '" + (server.Provider().Layout().repositories / name).string() + "' 2>/dev/null";
        EXPECT_EQ(std::system(verify.c_str()), 0);
    }
    // Mode 0 of a dump file is refused by the provider and tells no one.
    EXPECT_THROW(model.ImportRepository("wrong", "C:\\dumps\\alpha.dump", 0, monitor), ComException);
    EXPECT_FALSE(model.RepositoryExists("wrong"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"added alpha", "added loaded", "added copied"}));
}

// Each name must fail both as a new repository and as a rename target, leaving the list unchanged
// and the log empty.
TEST_F(RepositoriesOnRealProvider, HostileNamesAreRefusedWithoutEffect) {
    model.CreateRepository("alpha", false);
    log.lines.clear();
    const std::string hostile[] = {"..", "a/b", "a\\b", "a\tb", std::string(10000, 'n'), ""};
    for (const std::string& name : hostile) {
        // Only the first 20 characters go into the trace, keeping the 10000-character name
        // readable.
        SCOPED_TRACE(name.substr(0, 20));
        EXPECT_THROW(model.CreateRepository(name, true), ComException);
        EXPECT_THROW(model.RenameRepository("alpha", name), ComException);
    }
    EXPECT_EQ(model.ListRepositoryNames(), std::vector<std::string>{"alpha"});
    EXPECT_TRUE(log.lines.empty());
}
#endif
