/*
 * Tests WMIConnection against a fake provider installed through ScopedFakeLocator. It covers
 * connecting with a fallback from delegation to impersonation, a single automatic reconnect after
 * a disconnection, and fetching classes and instances. It also covers enumeration, synchronous and
 * asynchronous method calls, WMIClassCache, and how provider failures become ComException or
 * WMIClientException. The fake records each path and level the locator was asked for and every
 * call made, and queued faults fail the next calls in order.
 */
#include "manager/client/wmi_connection.h"

#include "manager/client/exception.h"
#include "manager/client/wmi_object_path.h"
#include "wmi_fake_provider.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace wmi_fake;

namespace {

// The local machine's namespace; failure contexts quote this text verbatim.
constexpr const char* kNamespace = "\\\\.\\root\\Tessaro";
constexpr std::uint32_t kDelegate = RPC_C_IMP_LEVEL_DELEGATE;
constexpr std::uint32_t kImpersonate = RPC_C_IMP_LEVEL_IMPERSONATE;

// The fixture's provider holds three instances keyed by their object path text. Its method handler
// answers every call with that method's out-parameters, filling Size only for GetSize.
class WMIConnectionTest : public ::testing::Test {
protected:
    WMIConnectionTest() {
        provider.instances.emplace("Tessaro_VersionInfo=@",
                                   MakeInstance("Tessaro_VersionInfo", {{"Version", Value::String("3.9.1")}}));
        provider.instances.emplace("Tessaro_Repository.Name=\"alpha\"",
                                   MakeInstance("Tessaro_Repository", {{"Name", Value::String("alpha")}}));
        provider.instances.emplace("Tessaro_Repository.Name=\"beta\"",
                                   MakeInstance("Tessaro_Repository", {{"Name", Value::String("beta")}}));
        provider.method = [](std::string_view, std::string_view method, const std::optional<Object>&,
                             const CallContext&) {
            Object out = TessaroSchema().Get("Tessaro_Repository")->GetMethod(method).SpawnOutParameters();
            // The largest unsigned 64-bit value shows that Size survives the round trip without
            // truncation.
            if (method == "GetSize") out.Put("Size", Value::UInt64(18446744073709551615u));
            return out;
        };
    }

    // The number of connections the locator made.
    std::size_t Connects() const { return provider.connectLevels.size(); }

    FakeProvider provider;
    // Declared after provider and before connection, so the fake locator exists before the
    // connection is built and is destroyed only after it.
    ScopedFakeLocator installed{provider};
    WMIConnection connection;
};

// Runs action and returns the plain ComException it throws. The WMIClientException handler comes
// first, so an extended error is reported and rethrown instead of returned. If nothing is thrown,
// a failure is recorded and an S_OK exception comes back.
template <class F>
ComException CatchCom(F&& action) {
    try {
        action();
    } catch (const WMIClientException&) {
        ADD_FAILURE() << "an extended error where a plain ComException was expected";
        throw;
    } catch (const ComException& error) {
        return error;
    }
    ADD_FAILURE() << "no exception";
    return ComException(S_OK);
}

} // namespace

TEST_F(WMIConnectionTest, ConnectStoresPathAndLevelAndServesCalls) {
    connection.Connect(kNamespace, kImpersonate);
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_EQ(connection.GetNamespacePath(), kNamespace);
    EXPECT_EQ(connection.GetImpersonationLevel(), kImpersonate);
    EXPECT_EQ(provider.connectPaths, std::vector<std::string>{kNamespace});
    EXPECT_EQ(provider.connectLevels, std::vector<std::uint32_t>{kImpersonate});
    // Below the delegation level Connect makes no probe call, so the fake saw no calls at all.
    EXPECT_TRUE(provider.calls.empty()) << "no probe below the delegation level";

    EXPECT_EQ(connection.GetInstance(WMIObjectPath::SingletonPath("Tessaro_VersionInfo")).GetString("Version"), "3.9.1");
}

TEST_F(WMIConnectionTest, DelegationLevelFallsBackAsTheProbeDecides) {
    // kDelegationRefused comes from the fake; it is the probe failure that makes Connect drop to
    // impersonation without probing again.
    const HRESULT kRefused = kDelegationRefused;
    const HRESULT kOther = WBEM_E_ACCESS_DENIED;
    // Connect asks for delegation and probes with GetClass __SystemClass. A refusal reconnects at
    // impersonation with no second probe. Any other probe failure reconnects at impersonation and
    // probes again, and if that second probe fails, its code is raised.
    const struct {
        const char* what;
        std::map<std::uint32_t, HRESULT> levelFailures;
        std::vector<std::uint32_t> levels;  // as the locator saw them
        std::size_t probes;
        HRESULT failure;  // S_OK when Connect succeeds
    } cases[] = {
        {"delegation allowed", {}, {kDelegate}, 1, S_OK},
        {"delegation refused", {{kDelegate, kRefused}}, {kDelegate, kImpersonate}, 1, S_OK},
        {"other probe failure, second probe passes", {{kDelegate, kOther}}, {kDelegate, kImpersonate}, 2, S_OK},
        {"both probes fail", {{kDelegate, kOther}, {kImpersonate, WBEM_E_PROVIDER_FAILURE}},
         {kDelegate, kImpersonate}, 2, WBEM_E_PROVIDER_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProvider fresh;
        fresh.levelFailures = c.levelFailures;
        // A fresh provider per case keeps the recorded levels and probe counts of the cases apart.
        ScopedFakeLocator local(fresh);
        WMIConnection delegating;
        if (c.failure == S_OK) {
            delegating.Connect(kNamespace, kDelegate);
            // Even after falling back, the reported level is the one the caller asked for.
            EXPECT_EQ(delegating.GetImpersonationLevel(), kDelegate) << "the stored level is the requested one";
            EXPECT_EQ(delegating.GetClass("Tessaro_Repository").GetClassName(), "Tessaro_Repository");
        } else {
            const ComException error = CatchCom([&] { delegating.Connect(kNamespace, kDelegate); });
            EXPECT_EQ(error.GetHResult(), c.failure) << "the second probe's code";
            EXPECT_EQ(error.GetContext(), "Cannot connect to WMI namespace '\\\\.\\root\\Tessaro'");
            // A failed Connect leaves the new connection unconnected.
            EXPECT_FALSE(delegating.IsConnected());
        }
        EXPECT_EQ(fresh.connectLevels, c.levels);
        EXPECT_EQ(fresh.CountCalls("GetClass __SystemClass"), c.probes);
    }
}

TEST_F(WMIConnectionTest, FailedConnectNamesTheNamespaceAndKeepsTheOldConnection) {
    connection.Connect(kNamespace, kImpersonate);
    // Only the next connect fails; the earlier connection keeps its path and still serves calls.
    provider.connectFailures = {HResult(0x800706BA)};
    const ComException error = CatchCom([&] { connection.Connect("\\\\far\\root\\Tessaro", kImpersonate); });
    EXPECT_EQ(HResultBits(error.GetHResult()), 0x800706BAu);
    EXPECT_EQ(error.GetContext(), "Cannot connect to WMI namespace '\\\\far\\root\\Tessaro'");
    EXPECT_EQ(connection.GetNamespacePath(), kNamespace);
    EXPECT_NO_THROW(connection.GetClass("Tessaro_Repository"));
}

TEST_F(WMIConnectionTest, CallsBeforeConnectFailCleanly) {
    // Before Connect, calls raise a plain ComException with E_POINTER, even a GetInstance that
    // allows a missing object.
    EXPECT_EQ(CatchCom([&] { connection.GetClass("Tessaro_Repository"); }).GetHResult(), E_POINTER);
    EXPECT_EQ(CatchCom([&] { connection.GetInstance("Tessaro_VersionInfo=@", true); }).GetHResult(), E_POINTER);
}

// Each provider call of the connection, with a check of its result.
struct Operation {
    const char* name;
    std::function<void(WMIConnection&)> run;
};

// The five calls that go through the reconnect path. Each check matches the fixture's data, so the
// installed provider must be a copy of the fixture's.
std::vector<Operation> Operations() {
    return {
        {"GetClass", [](WMIConnection& c) { EXPECT_EQ(c.GetClass("Tessaro_Repository").GetClassName(), "Tessaro_Repository"); }},
        {"GetInstance", [](WMIConnection& c) { EXPECT_EQ(c.GetInstance("Tessaro_VersionInfo=@").GetString("Version"), "3.9.1"); }},
        {"EnumerateInstances",
         [](WMIConnection& c) {
             WMIInstanceEnumerator instances = c.EnumerateInstances("Tessaro_Repository");
             WMIObject repository;
             ASSERT_TRUE(instances.Next(repository));
             EXPECT_EQ(repository.GetString("Name"), "alpha");
         }},
        {"ExecMethod", [](WMIConnection& c) { EXPECT_EQ(c.ExecMethod("Tessaro_Repository", "GetSize", {}).GetUInt64("Size"), 18446744073709551615u); }},
        {"ExecMethodAsync",
         [](WMIConnection& c) {
             const WMICallResult result = c.ExecMethodAsync("Tessaro_Repository", "GetSize", {}, {});
             ASSERT_TRUE(result.Wait(WMICallResult::kInfinite));
             EXPECT_EQ(result.GetResultObject().GetUInt64("Size"), 18446744073709551615u);
         }},
    };
}

TEST_F(WMIConnectionTest, OneDisconnectionIsHealedByOneReconnect) {
    for (const Operation& operation : Operations()) {
        SCOPED_TRACE(operation.name);
        // Copying the fixture's provider keeps its instances and method handler while giving this
        // case its own records.
        FakeProvider fresh = provider;
        // Refusing delegation makes every connect take two locator connections, delegate then
        // impersonate.
        fresh.levelFailures = {{kDelegate, kDelegationRefused}};
        ScopedFakeLocator local(fresh);
        WMIConnection delegating;
        delegating.Connect(kNamespace, kDelegate);

        // One disconnection fault fails the first attempt; the connection reconnects and the
        // retried call succeeds.
        fresh.faults = {CallFailure(RPC_E_DISCONNECTED, "connection dropped")};
        operation.run(delegating);
        // The reconnect runs the whole connect algorithm again with the requested level.
        EXPECT_EQ(fresh.connectLevels, (std::vector<std::uint32_t>{kDelegate, kImpersonate, kDelegate, kImpersonate}));
        EXPECT_EQ(delegating.GetImpersonationLevel(), kDelegate);
        EXPECT_EQ(fresh.connectPaths.back(), kNamespace);
    }
}

TEST_F(WMIConnectionTest, ASecondDisconnectionOrAnotherFailureIsReported) {
    for (const Operation& operation : Operations()) {
        SCOPED_TRACE(operation.name);
        FakeProvider fresh = provider;
        ScopedFakeLocator local(fresh);
        WMIConnection plain;
        plain.Connect(kNamespace, kImpersonate);

        // With two disconnections the retry after the single reconnect fails too, and that second
        // error is raised.
        fresh.faults = {CallFailure(RPC_E_DISCONNECTED, "dropped"), CallFailure(RPC_E_DISCONNECTED, "dropped again")};
        EXPECT_EQ(CatchCom([&] { operation.run(plain); }).GetHResult(), RPC_E_DISCONNECTED);
        EXPECT_EQ(fresh.connectLevels.size(), 2u) << "exactly one reconnect";

        // Any other failure is raised at once without a reconnect, so the count stays at two.
        fresh.faults = {CallFailure(WBEM_E_FAILED, "failed")};
        EXPECT_EQ(CatchCom([&] { operation.run(plain); }).GetHResult(), WBEM_E_FAILED);
        EXPECT_EQ(fresh.connectLevels.size(), 2u) << "no reconnect for other codes";
    }
}

TEST_F(WMIConnectionTest, MissingSingletonIsEmptyOnlyWhenAllowed) {
    connection.Connect(kNamespace, kImpersonate);
    // Without the singleton, the fake answers the lookup with WBEM_E_NOT_FOUND.
    provider.instances.erase("Tessaro_VersionInfo=@");

    // With the allow-missing flag, a not-found answer becomes an empty object; without it, the
    // error is raised with no context.
    EXPECT_TRUE(connection.GetInstance("Tessaro_VersionInfo=@", true).IsEmpty());
    const ComException missing = CatchCom([&] { connection.GetInstance("Tessaro_VersionInfo=@"); });
    EXPECT_EQ(missing.GetHResult(), WBEM_E_NOT_FOUND);
    EXPECT_EQ(missing.GetContext(), "");

    // Only a missing instance is forgiven.
    provider.faults = {CallFailure(WBEM_E_INVALID_CLASS, "no such class")};
    EXPECT_EQ(CatchCom([&] { connection.GetInstance("Tessaro_VersionInfo=@", true); }).GetHResult(), WBEM_E_INVALID_CLASS);
    // A disconnection before the answer "missing" still reconnects, then gives the empty object.
    provider.faults = {CallFailure(RPC_E_DISCONNECTED, "dropped")};
    // The call disconnects, reconnects and then gets not-found, which still becomes an empty
    // object; the second locator connection shows the reconnect happened.
    EXPECT_TRUE(connection.GetInstance("Tessaro_VersionInfo=@", true).IsEmpty());
    EXPECT_EQ(Connects(), 2u);
}

TEST_F(WMIConnectionTest, EnumerationHandsOutEveryInstanceThenStops) {
    connection.Connect(kNamespace, kImpersonate);
    WMIInstanceEnumerator instances = connection.EnumerateInstances("Tessaro_Repository");
    std::vector<std::string> names;
    WMIObject repository;
    while (instances.Next(repository)) names.push_back(repository.GetString("Name"));
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
    // Next returns false at the end without clearing the object it was handed.
    EXPECT_EQ(repository.GetString("Name"), "beta") << "the end leaves the last object in place";
}

TEST_F(WMIConnectionTest, ClassesAreNamedOrGivenAsClassPaths) {
    connection.Connect(kNamespace, kImpersonate);
    // A full class path is reduced to its class name before the provider is asked.
    EXPECT_EQ(connection.GetClass("\\\\.\\root\\Tessaro:Tessaro_Repository").GetClassName(), "Tessaro_Repository");
    EXPECT_EQ(provider.calls.back(), "GetClass Tessaro_Repository");
    // A path with keys, or text that does not parse, fails as an invalid object path, while a
    // well-formed unknown class fails with WBEM_E_INVALID_CLASS.
    EXPECT_EQ(CatchCom([&] { connection.GetClass("Tessaro_Repository.Name=\"x\""); }).GetHResult(),
              WBEM_E_INVALID_OBJECT_PATH);
    EXPECT_EQ(CatchCom([&] { connection.GetClass("bad\npath"); }).GetHResult(), WBEM_E_INVALID_OBJECT_PATH);
    EXPECT_EQ(CatchCom([&] { connection.GetClass("Tessaro_Nothing"); }).GetHResult(), WBEM_E_INVALID_CLASS);
}

TEST_F(WMIConnectionTest, MethodCallRecipeUsesTheCachedClassOnce) {
    connection.Connect(kNamespace, kImpersonate);
    // The cache starts unloaded and loads the class on the first GetClass made through its
    // IcWMIClassRef interface.
    WMIClassCache repositories("Tessaro_Repository", &connection);
    EXPECT_FALSE(repositories.IsLoaded());

    for (const char* name : {"one", "two"}) {
        const IcWMIClassRef& ref = repositories;
        WMIObject in = ref.GetClass().GetMethodParameters("Create");
        in.SetString("Name", name);
        const WMIObject out = connection.ExecMethod(repositories.GetClassName(), "Create", in);
        EXPECT_EQ(out.GetClassName(), "__PARAMETERS");
        ASSERT_TRUE(provider.lastIn.has_value());
        EXPECT_EQ(provider.lastIn->Get("Name").GetString(), name);
    }
    EXPECT_TRUE(repositories.IsLoaded());
    // Two method calls but one class fetch: the cached class served the second
    // GetMethodParameters.
    EXPECT_EQ(provider.CountCalls("GetClass Tessaro_Repository"), 1u);
    EXPECT_EQ(provider.CountCalls("ExecMethod Tessaro_Repository.Create"), 2u);

    // A class in hand serves wherever a reference is asked for.
    WMIClass direct = connection.GetClass("Tessaro_Repository");
    IcWMIClassRef& ref = direct;
    // A WMIClass is itself an IcWMIClassRef whose GetClass returns the very same object.
    EXPECT_EQ(&ref.GetClass(), &direct);

    // Instance methods are called on the instance path; no in-parameters send none.
    WMIObjectPath path;
    path.SetClass("Tessaro_Repository");
    path.AddStringKey("Name", "alpha");
    // With an instance path as the target, the method runs on that instance; the fake records the
    // path and the method joined by a dot.
    connection.ExecMethod(path.GetText(), "GetSize", {});
    EXPECT_EQ(provider.calls.back(), "ExecMethod Tessaro_Repository.Name=\"alpha\".GetSize");
    // Empty in-parameters reach the provider as none at all.
    EXPECT_FALSE(provider.lastIn.has_value());
}

TEST_F(WMIConnectionTest, ClassCacheRetriesAFailedLoad) {
    // Without a connection, the cache fails with E_POINTER.
    WMIClassCache unconnected("Tessaro_Repository", nullptr);
    EXPECT_EQ(CatchCom([&] { unconnected.GetClass(); }).GetHResult(), E_POINTER);

    connection.Connect(kNamespace, kImpersonate);
    WMIClassCache cache("Tessaro_Repository", &connection);
    provider.faults = {CallFailure(WBEM_E_FAILED, "busy")};
    // A failed load leaves the cache unloaded, so the next GetClass tries again and succeeds.
    EXPECT_EQ(CatchCom([&] { cache.GetClass(); }).GetHResult(), WBEM_E_FAILED);
    EXPECT_FALSE(cache.IsLoaded());
    EXPECT_EQ(cache.GetClass().GetClassName(), "Tessaro_Repository");
}

TEST_F(WMIConnectionTest, ProviderFailuresBecomeTheConsoleExceptions) {
    connection.Connect(kNamespace, kImpersonate);
    // The extended error's description, summary, details and probable reason are copied into the
    // WMIClientException, whose message is the description.
    provider.faults = {CallFailure(WBEM_E_FAILED, "repository exists",
                                   ExtendedError("Repository 'x' already exists.", "Cannot create repository",
                                                 "Choose another name.", 5))};
    try {
        connection.ExecMethod("Tessaro_Repository", "Create", {});
        FAIL() << "no exception";
    } catch (const WMIClientException& error) {
        EXPECT_EQ(error.GetHResult(), WBEM_E_FAILED);
        EXPECT_EQ(error.GetDescription(), "Repository 'x' already exists.");
        EXPECT_EQ(error.GetSummary(), "Cannot create repository");
        EXPECT_EQ(error.GetDetails(), "Choose another name.");
        EXPECT_EQ(error.GetProbableReason(), 5u);
        EXPECT_EQ(error.GetMessage(), "Repository 'x' already exists.");
    }
}

TEST_F(WMIConnectionTest, AsynchronousCallsCarryTheirContextAndCanBePolledOrAwaited) {
    connection.Connect(kNamespace, kImpersonate);
    provider.asyncResult = std::make_shared<FakeCallResult>();
    WMIContext context;
    // The context's named values reach the provider along with the asynchronous call.
    context.SetValue("ActivityId", "{0F3A6B52-1C2D-4E5F-8A9B-0C1D2E3F4A5B}");

    const WMICallResult result = connection.ExecMethodAsync("Tessaro_Repository", "GetSize", {}, context);
    EXPECT_EQ(provider.lastContext, (CallContext{{"ActivityId", "{0F3A6B52-1C2D-4E5F-8A9B-0C1D2E3F4A5B}"}}));
    // Until the fake result completes, a zero wait reports false and WBEM_S_TIMEDOUT, and asking
    // for the result object is an invalid operation.
    EXPECT_FALSE(result.Wait(std::chrono::milliseconds(0)));
    EXPECT_EQ(result.GetCallStatus(std::chrono::milliseconds(0)), WBEM_S_TIMEDOUT);
    EXPECT_EQ(CatchCom([&] { result.GetResultObject(); }).GetHResult(), WBEM_E_INVALID_OPERATION);

    // A worker waits on its own copy while the call ends.
    HRESULT waited = E_FAIL;
    // The worker's copy blocks until Complete is called, so copies of a WMICallResult share one
    // call state.
    std::thread worker([copy = result, &waited] { waited = copy.GetCallStatus(WMICallResult::kInfinite); });
    Object out = TessaroSchema().Get("Tessaro_Repository")->GetMethod("GetSize").SpawnOutParameters();
    out.Put("Size", Value::UInt64(42));
    provider.asyncResult->Complete(out);
    worker.join();
    EXPECT_EQ(waited, S_OK);
    EXPECT_TRUE(result.Wait(std::chrono::milliseconds(0)));
    EXPECT_EQ(result.GetResultObject().GetUInt64("Size"), 42u);
}

TEST_F(WMIConnectionTest, AFailedAsynchronousCallIsRaisedWithTheProviderExplanation) {
    connection.Connect(kNamespace, kImpersonate);
    provider.asyncResult = std::make_shared<FakeCallResult>();
    const WMICallResult result = connection.ExecMethodAsync("Tessaro_Repository", "GetSize", {}, {});
    // Failing the fake result makes the status its failure code and turns the result object into a
    // WMIClientException carrying the extended error.
    provider.asyncResult->Fail(CallFailure(WBEM_E_FAILED, "failed", ExtendedError("Disk full.", "Backup failed", "", 8)));

    EXPECT_EQ(result.GetCallStatus(std::chrono::milliseconds(0)), WBEM_E_FAILED);
    try {
        result.GetResultObject();
        FAIL() << "no exception";
    } catch (const WMIClientException& error) {
        EXPECT_EQ(error.GetDescription(), "Disk full.");
        EXPECT_EQ(error.GetProbableReason(), 8u);
    }
    // A default-constructed result has no call behind it and reports E_POINTER.
    EXPECT_EQ(WMICallResult().GetCallStatus(std::chrono::milliseconds(0)), E_POINTER);
}
