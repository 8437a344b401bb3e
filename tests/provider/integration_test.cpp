// The provider over every transport: the same calls, the same answers.

#include "platform/base/guid.h"
#include "provider_harness.h"
#include "tests/provider/provider_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace provider_test {
namespace {

namespace wmi = platform::wmi;
using wmi::CallFailure;
using wmi::Object;
using wmi::Value;

// Runs the same provider calls over each transport (in process, socket and stdio) through
// ProviderHarness, and checks that each one gives the same values, error codes and extended error
// objects. SleepParameters fills the in-parameters of the diagnostic Sleep method, which the
// asynchronous tests use as a long, stepped call. ActivityStatus asks the activity class's
// GetStatus about an id and turns a null ReturnValue into nullopt. CodeOf turns a failing call
// into its HRESULT, so expected refusals are compared as codes. The harness is a fixture member,
// so each test starts its own provider, and killing it in one test leaves the others alone.
Object SleepParameters(wmi::Services& services, std::uint32_t milliseconds, std::uint32_t steps) {
    // Zero steps is refused as out of range (see UnknownNamesAndBadInputGetTheirCodes), so callers
    // pass at least one step unless they want that error.
    Object in = services.GetClass("Tessaro_Diagnostics")->GetMethod("Sleep").SpawnInParameters();
    in.Put("Milliseconds", Value::UInt32(milliseconds));
    in.Put("Steps", Value::UInt32(steps));
    return in;
}

// The status of an activity, or nothing when the provider has none to report.
std::optional<Object> ActivityStatus(wmi::Services& services, const std::string& id) {
    Object in = services.GetClass("Tessaro_Activity")->GetMethod("GetStatus").SpawnInParameters();
    in.Put("Id", Value::String(id));
    // GetStatus is called on the class with the id as input. An ended activity answers with a null
    // ReturnValue rather than an error.
    const Value status = services.ExecMethod("Tessaro_Activity", "GetStatus", in, {}).Get("ReturnValue");
    if (status.IsNull()) return std::nullopt;
    return status.GetObject();
}

class ProviderOverTransport : public testing::TestWithParam<Transport> {
protected:
    // Built from the test's transport parameter when the fixture is constructed, once for each
    // test.
    ProviderHarness harness_{GetParam()};
};

TEST_P(ProviderOverTransport, ReadsTheVersionSingletonAndEnumerates) {
    auto services = harness_.Connect();
    // The key @ names the class's single instance, and __RELPATH must return exactly that path.
    const Object version = services->GetInstance("Tessaro_VersionInfo=@");
    EXPECT_EQ(version.Get("Version").GetString(), provider::ServerVersion());
    EXPECT_TRUE(version.Get("Version").GetString().starts_with("3.9."));
    EXPECT_EQ(version.Get("SubversionVersion").GetString().substr(0, 2), "1.");
    EXPECT_FALSE(version.IsNull("ApacheVersion"));
    EXPECT_EQ(version.Get("__RELPATH").GetString(), "Tessaro_VersionInfo=@");
    EXPECT_EQ(services->GetClass("__SystemClass")->Name(), "__SystemClass");

    const auto items = services->EnumerateInstances("Tessaro_DiagnosticItem");
    // Without the bulk variable there are exactly the two fixed items. alpha carries the largest
    // 64-bit size, so no transport may narrow it, and beta has a null creation time.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Get("Name").GetString(), "alpha");
    EXPECT_EQ(items[0].Get("Size").GetUInt64(), std::numeric_limits<std::uint64_t>::max());
    // The CIM datetime string must arrive unchanged, with its microseconds and its +060 minute
    // offset.
    EXPECT_EQ(items[0].Get("Created").GetString(), "20240102030405.000000+060");
    EXPECT_TRUE(items[1].IsNull("Created"));

    // Describe is an instance method, so it is called on a keyed path. std::nullopt sends no
    // in-parameters.
    const Object described = services->ExecMethod("Tessaro_DiagnosticItem.Name=\"beta\"", "Describe", std::nullopt, {});
    EXPECT_EQ(described.Get("ReturnValue").GetString(), "Item beta");

    // The CIMV2 namespace lists the adapters with their addresses.
    auto cimv2 = harness_.Connect("root\\CIMV2");
    // Only success is checked for the adapter enumeration. The next call shows that the version
    // class is unknown in the CIMV2 namespace.
    EXPECT_EQ(CodeOf([&] { cimv2->EnumerateInstances("Win32_NetworkAdapterConfiguration"); }), S_OK);
    EXPECT_EQ(CodeOf([&] { cimv2->GetInstance("Tessaro_VersionInfo=@"); }), WBEM_E_INVALID_CLASS);
}

// Items of 100,000 characters: a batch of them is larger than one frame and goes as smaller ones.
class LargeEnumeration : public testing::TestWithParam<Transport> {
protected:
    // Declared before harness_, so the variable is already set while the harness starts the
    // provider, because members are built in declaration order. 300 is the number of extra items
    // the provider is asked for.
    ScopedEnv bulk_{"TESSARO_TEST_BULK_ITEMS", "300"};
    ProviderHarness harness_{GetParam()};
};

TEST_P(LargeEnumeration, ArrivesWholeAndInOrder) {
    const auto items = harness_.Connect()->EnumerateInstances("Tessaro_DiagnosticItem");
    // 302 is the two fixed items plus the 300 bulk ones that follow them, so items[index + 2] must
    // be bulk-index.
    ASSERT_EQ(items.size(), 302u);
    for (std::size_t index = 0; index < 300; ++index) {
        const Object& item = items[index + 2];
        ASSERT_EQ(item.Get("Name").GetString(), "bulk-" + std::to_string(index));
        // Each Note is 100,000 copies of one letter cycling through a to z: bulk-0 is all 'a',
        // bulk-25 all 'z', bulk-26 'a' again. A reordered or cut frame shows up as a wrong name or
        // letter.
        ASSERT_EQ(item.Get("Note").GetString(), std::string(100'000, static_cast<char>('a' + index % 26)));
    }
}

TEST_P(ProviderOverTransport, ValuesTravelUnchanged) {
    auto services = harness_.Connect();
    const auto cls = services->GetClass("Tessaro_Diagnostics");
    Object in = cls->GetMethod("Echo").SpawnInParameters();
    Object item = services->GetClass("Tessaro_DiagnosticItem")->SpawnInstance();
    // The name mixes a non-ASCII letter, double quotes and a backslash, all of which a transport
    // has to carry intact.
    item.Put("Name", Value::String("näme \"quoted\" \\"));
    in.Put("Text", Value::String("x\ny\x01"));
    in.Put("Flag", Value::Boolean(false));
    // Boundary values follow: the top of the 32-bit and 64-bit unsigned ranges and a negative
    // signed value, so nothing may be narrowed or change sign.
    in.Put("Number", Value::UInt32(0xFFFFFFFFu));
    in.Put("Signed", Value::SInt32(-5));
    in.Put("Big", Value::UInt64(std::numeric_limits<std::uint64_t>::max()));
    in.Put("When", Value::DateTime("20231231235959.123456-300"));
    in.Put("Names", Value::StringArray({"a", "", "c"}));
    // An empty array must come back as an empty array.
    in.Put("Numbers", Value::SInt32Array({}));
    in.Put("Bytes", Value::UInt8Array({0, 255}));
    in.Put("Item", Value::EmbeddedObject(item));
    in.Put("Items", Value::ObjectArray({item, item}));
    const Object out = services->ExecMethod("Tessaro_Diagnostics", "Echo", in, {});
    // Every in-parameter of Echo is compared by name with the out-object, so a parameter added to
    // Echo's schema is checked without changing this loop.
    for (const auto& parameter : cls->GetMethod("Echo").InParameters()) {
        EXPECT_EQ(out.Get(parameter.name), in.Get(parameter.name)) << parameter.name;
    }

    // Freshly spawned parameters are all null, and Echo must return them as nulls.
    Object nulls = cls->GetMethod("Echo").SpawnInParameters();
    const Object empty = services->ExecMethod("Tessaro_Diagnostics", "Echo", nulls, {});
    EXPECT_TRUE(empty.IsNull("Text"));
    EXPECT_TRUE(empty.IsNull("Items"));
}

TEST_P(ProviderOverTransport, FailuresCarryTheExtendedError) {
    auto services = harness_.Connect();
    Object in = services->GetClass("Tessaro_Diagnostics")->GetMethod("Fail").SpawnInParameters();
    // The code goes as a UInt32 through HResultBits, and the failure is expected to come back as
    // WBEM_E_FAILED itself.
    in.Put("Code", Value::UInt32(HResultBits(WBEM_E_FAILED)));
    in.Put("Description", Value::String("The repository is locked."));
    in.Put("Details", Value::String("lock held by process 42"));
    in.Put("ProbableReason", Value::UInt32(7));
    try {
        services->ExecMethod("Tessaro_Diagnostics", "Fail", in, {});
        FAIL() << "the call should fail";
    } catch (const CallFailure& failure) {
        EXPECT_EQ(failure.Code(), WBEM_E_FAILED);
        // The error object travels with the failure. It holds Description, Details and
        // ProbableReason exactly as sent, plus a Summary that was never sent and so comes from the
        // provider.
        ASSERT_TRUE(failure.ErrorObject());
        const Object& error = *failure.ErrorObject();
        EXPECT_EQ(error.ClassName(), "Tessaro_ExtendedError");
        EXPECT_TRUE(error.InheritsFrom("__ExtendedStatus"));
        EXPECT_EQ(error.Get("Description").GetString(), "The repository is locked.");
        EXPECT_EQ(error.Get("Details").GetString(), "lock held by process 42");
        EXPECT_EQ(error.Get("ProbableReason").GetUInt32(), 7u);
        EXPECT_FALSE(error.Get("Summary").GetString().empty());
    }
}

TEST_P(ProviderOverTransport, UnknownNamesAndBadInputGetTheirCodes) {
    auto services = harness_.Connect();
    // noSteps passes zero steps, which Sleep refuses as out of range. missing leaves every
    // parameter null.
    Object noSteps = SleepParameters(*services, 10, 0);
    Object missing = services->GetClass("Tessaro_Diagnostics")->GetMethod("Sleep").SpawnInParameters();
    // Each case holds a label, a call that must fail and the expected HRESULT. The label is
    // printed when a case gives another code.
    const struct {
        const char* what;
        std::function<void()> call;
        HRESULT expected;
    } cases[] = {
        {"unknown class", [&] { services->GetClass("Tessaro_Nothing"); }, WBEM_E_INVALID_CLASS},
        {"unknown class of a path", [&] { services->GetInstance("Tessaro_Nothing=@"); }, WBEM_E_INVALID_CLASS},
        {"enumerating an unknown class", [&] { services->EnumerateInstances("Tessaro_Nothing"); }, WBEM_E_INVALID_CLASS},
        {"unknown instance", [&] { services->GetInstance("Tessaro_DiagnosticItem.Name=\"gamma\""); }, WBEM_E_NOT_FOUND},
        {"method of an unknown instance",
         [&] { services->ExecMethod("Tessaro_DiagnosticItem.Name=\"gamma\"", "Describe", std::nullopt, {}); },
         WBEM_E_NOT_FOUND},
        {"malformed path", [&] { services->GetInstance("Tessaro_DiagnosticItem.Name=\"x"); }, WBEM_E_INVALID_OBJECT_PATH},
        {"wrong key", [&] { services->GetInstance("Tessaro_DiagnosticItem.Other=\"x\""); }, WBEM_E_INVALID_OBJECT_PATH},
        {"class path for an instance", [&] { services->GetInstance("Tessaro_DiagnosticItem"); }, WBEM_E_INVALID_OBJECT_PATH},
        {"unknown method", [&] { services->ExecMethod("Tessaro_Diagnostics", "Nothing", std::nullopt, {}); },
         WBEM_E_INVALID_METHOD},
        {"instance method on the class",
         [&] { services->ExecMethod("Tessaro_DiagnosticItem", "Describe", std::nullopt, {}); },
         WBEM_E_INVALID_METHOD_PARAMETERS},
        {"missing parameter", [&] { services->ExecMethod("Tessaro_Diagnostics", "Sleep", missing, {}); },
         WBEM_E_INVALID_PARAMETER},
        {"parameter out of range", [&] { services->ExecMethod("Tessaro_Diagnostics", "Sleep", noSteps, {}); },
         WBEM_E_INVALID_PARAMETER},
        {"activity id that is no GUID",
         [&] {
             // The activity id travels as a named context value beside the parameters. A value
             // that is not a GUID gives WBEM_E_INVALID_CONTEXT.
             services->ExecMethodAsync("Tessaro_Diagnostics", "Sleep", SleepParameters(*services, 1, 1),
                                       {{"ActivityId", "not-a-guid"}})
                 ->Result();
         },
         WBEM_E_INVALID_CONTEXT},
        {"other namespace in the path", [&] { services->GetInstance("root\\CIMV2:Tessaro_VersionInfo=@"); },
         WBEM_E_INVALID_NAMESPACE},
    };
    // All cases run one after another on the same connection, so a refused call that broke the
    // connection would make later cases fail with a different code.
    for (const auto& c : cases) {
        const HRESULT code = CodeOf(c.call);
        EXPECT_EQ(HResultBits(code), HResultBits(c.expected)) << c.what;
    }
    // The connection is still usable after every refused call.
    EXPECT_EQ(CodeOf([&] { services->GetInstance("Tessaro_VersionInfo=@"); }), S_OK);
}

TEST_P(ProviderOverTransport, AsynchronousCallReportsProgressAndStopsWhenCancelled) {
    auto services = harness_.Connect();
    // A new GUID for each run keeps this activity apart from any other on the same provider.
    const std::string id = platform::GuidToString(platform::CreateGuid());
    // 4000 milliseconds over 40 steps keeps the call running long enough for the loop below to see
    // progress and for the test to cancel it before it ends.
    auto call = services->ExecMethodAsync("Tessaro_Diagnostics", "Sleep", SleepParameters(*services, 4000, 40),
                                          {{"ActivityId", id}});
    // A zero wait only polls. Result before the call ends must fail with WBEM_E_INVALID_OPERATION.
    EXPECT_FALSE(call->Wait(std::chrono::milliseconds(0)));
    EXPECT_EQ(CodeOf([&] { call->Result(); }), WBEM_E_INVALID_OPERATION);

    std::optional<Object> status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 20 ms until a status shows a PercentComplete above zero or five seconds pass.
    // PercentComplete may be null before the first step.
    while (std::chrono::steady_clock::now() < deadline) {
        status = ActivityStatus(*services, id);
        if (status && !status->IsNull("PercentComplete") && status->Get("PercentComplete").GetSInt32() > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->Get("StatusDescription").GetString().starts_with("Step "));
    EXPECT_GT(status->Get("PercentComplete").GetSInt32(), 0);
    // Strictly between 0 and 100: the call has started and has not finished.
    EXPECT_LT(status->Get("PercentComplete").GetSInt32(), 100);

    // Activities are known by their identifier to every connection of the same provider
    // process (a --stdio provider serves only its own connection).
    if (harness_.Kind() != Transport::Stdio) {
        EXPECT_TRUE(ActivityStatus(*harness_.Connect(), id));
    }

    Object cancel = services->GetClass("Tessaro_Activity")->GetMethod("Cancel").SpawnInParameters();
    cancel.Put("Id", Value::String(id));
    // Here cancelling goes through the activity class by id. CallsRunSideBySide cancels through
    // the call object instead.
    services->ExecMethod("Tessaro_Activity", "Cancel", cancel, {});

    ASSERT_TRUE(call->Wait(std::chrono::seconds(5)));
    try {
        call->Result();
        FAIL() << "a cancelled call should fail";
    } catch (const CallFailure& failure) {
        EXPECT_EQ(failure.Code(), WBEM_E_CALL_CANCELLED);
        ASSERT_TRUE(failure.ErrorObject());
        // The cancelled call still carries an error object with a fixed description.
        EXPECT_EQ(failure.ErrorObject()->Get("Description").GetString(), "The operation was cancelled.");
    }
    EXPECT_FALSE(ActivityStatus(*services, id)) << "an ended activity has no status";

    // An asynchronous call that runs to its end delivers its out-parameters.
    auto quick = services->ExecMethodAsync("Tessaro_Diagnostics", "Sleep", SleepParameters(*services, 10, 2), {});
    ASSERT_TRUE(quick->Wait(std::chrono::seconds(5)));
    EXPECT_EQ(quick->Result().Get("ReturnValue").GetUInt32(), 2u);
}

TEST_P(ProviderOverTransport, CallsRunSideBySide) {
    auto first = harness_.Connect();
    // 5000 milliseconds in 50 steps keeps this call busy for the rest of the test unless it is
    // cancelled.
    auto slow = first->ExecMethodAsync("Tessaro_Diagnostics", "Sleep", SleepParameters(*first, 5000, 50), {});

    // The same connection and a second one answer while the slow call runs.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(CodeOf([&] { first->GetInstance("Tessaro_VersionInfo=@"); }), S_OK);
    auto second = harness_.Connect();
    EXPECT_EQ(CodeOf([&] { second->GetInstance("Tessaro_VersionInfo=@"); }), S_OK);
    auto parallel = second->ExecMethodAsync("Tessaro_Diagnostics", "Sleep", SleepParameters(*second, 50, 1), {});
    ASSERT_TRUE(parallel->Wait(std::chrono::seconds(5)));
    EXPECT_EQ(parallel->Result().Get("ReturnValue").GetUInt32(), 1u);
    // The other calls must finish within three seconds while the slow call still runs, so they did
    // not wait behind it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_FALSE(slow->Wait(std::chrono::milliseconds(0)));

    // A call is also cancelled through its result, without an activity identifier.
    slow->Cancel();
    ASSERT_TRUE(slow->Wait(std::chrono::seconds(5)));
    EXPECT_EQ(CodeOf([&] { slow->Result(); }), WBEM_E_CALL_CANCELLED);
}

TEST_P(ProviderOverTransport, ProviderDeathFailsPendingAndLaterCalls) {
    auto services = harness_.Connect();
    // A 10-second call; the 50 ms wait confirms it is still pending when the provider is killed.
    auto pending = services->ExecMethodAsync("Tessaro_Diagnostics", "Sleep", SleepParameters(*services, 10000, 10), {});
    EXPECT_FALSE(pending->Wait(std::chrono::milliseconds(50)));
    harness_.KillProvider();
    ASSERT_TRUE(pending->Wait(std::chrono::seconds(5)));
    // The pending call and every call made afterwards must end with RPC_E_DISCONNECTED.
    EXPECT_EQ(CodeOf([&] { pending->Result(); }), RPC_E_DISCONNECTED);
    EXPECT_EQ(CodeOf([&] { services->GetInstance("Tessaro_VersionInfo=@"); }), RPC_E_DISCONNECTED);
    EXPECT_EQ(CodeOf([&] { services->GetClass("Tessaro_Repository"); }), RPC_E_DISCONNECTED);
}

TEST_P(ProviderOverTransport, UnknownNamespaceIsRefused) {
    // The namespace is checked when connecting, before any call is made.
    EXPECT_EQ(CodeOf([&] { harness_.Connect("root\\Nothing"); }), WBEM_E_INVALID_NAMESPACE);
}

// Each suite runs once for every transport, and TransportName gives each instance its name.
INSTANTIATE_TEST_SUITE_P(AllTransports, ProviderOverTransport,
                         testing::Values(Transport::InProcess, Transport::Socket, Transport::Stdio), TransportName);
INSTANTIATE_TEST_SUITE_P(AllTransports, LargeEnumeration,
                         testing::Values(Transport::InProcess, Transport::Socket, Transport::Stdio), TransportName);

} // namespace
} // namespace provider_test
