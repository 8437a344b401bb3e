// Classes that exist only when the provider runs with TESSARO_PROVIDER_TEST=1, so that tests
// can drive what the real classes do not yet offer on demand: a long cancellable call with
// progress, a failure with chosen texts, every value type there and back, and instances with
// an instance method, and (with TESSARO_TEST_BULK_ITEMS=N) an enumeration of N more items of
// 100,000 characters each, larger than one frame.

#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace provider {

namespace {

// Upper bound on Milliseconds for Sleep, 600,000 ms, matching the text of its error.
constexpr std::uint32_t kMaxSleep = 10 * 60 * 1000;
// Upper bound on Steps; Sleep accepts 1 to 1000.
constexpr std::uint32_t kMaxSteps = 1000;

// Builds one of the two fixed items by name and returns nothing for any other name, so Get finds
// only alpha and beta and never the bulk items that Items adds.
std::optional<Object> Item(Request& request, const std::string& name) {
    Object item = request.Spawn("Tessaro_DiagnosticItem");
    if (name == "alpha") {
        item.Put("Name", Value::String("alpha"));
        // Size takes the largest 64-bit unsigned value on alpha and zero on beta, so both ends of
        // the range travel.
        item.Put("Size", Value::UInt64(std::numeric_limits<std::uint64_t>::max()));
        item.Put("Created", Value::DateTime("20240102030405.000000+060"));
    } else if (name == "beta") {
        item.Put("Name", Value::String("beta"));
        item.Put("Size", Value::UInt64(0));
    } else {
        return std::nullopt;
    }
    return item;
}

std::vector<Object> Items(Request& request) {
    std::vector<Object> items{*Item(request, "alpha"), *Item(request, "beta")};
    const char* bulk = std::getenv("TESSARO_TEST_BULK_ITEMS");
    // An absent or non-numeric variable gives zero bulk items; the loop also stops at 1000
    // whatever the variable says.
    const unsigned long count = bulk ? std::strtoul(bulk, nullptr, 10) : 0;
    for (unsigned long index = 0; index < count && index < 1000; ++index) {
        Object item = request.Spawn("Tessaro_DiagnosticItem");
        item.Put("Name", Value::String("bulk-" + std::to_string(index)));
        // Each note repeats one letter, cycling a to z by index: bulk-0 is all a, bulk-27 all b.
        item.Put("Note", Value::String(std::string(100'000, static_cast<char>('a' + index % 26))));
        items.push_back(std::move(item));
    }
    return items;
}

void Sleep(MethodCall& call) {
    const std::uint32_t milliseconds = call.UInt32("Milliseconds");
    // Without Steps the call sleeps once and reports progress once.
    const std::uint32_t steps = call.OptionalUInt32("Steps").value_or(1);
    if (milliseconds > kMaxSleep) throw ProviderError::InvalidParameter("Milliseconds", "at most 600000.");
    if (steps == 0 || steps > kMaxSteps) throw ProviderError::InvalidParameter("Steps", "from 1 to 1000.");
    call.ReportProgress("Starting", 0);
    for (std::uint32_t step = 1; step <= steps; ++step) {
        // Each step sleeps the integer share milliseconds / steps, so 1000 ms in 3 steps sleeps
        // 333 ms three times; a false return from SleepFor ends the call as cancelled.
        if (!call.SleepFor(std::chrono::milliseconds(milliseconds / steps))) throw ProviderError::Cancelled();
        // Percent is step * 100 / steps, giving 33, 66 and 100 for three steps.
        call.ReportProgress("Step " + std::to_string(step) + " of " + std::to_string(steps),
                            static_cast<int>(step * 100 / steps));
    }
    call.SetReturnValue(Value::UInt32(steps));
}

} // namespace

void RegisterDiagnostics(Registrar& registrar) {
    HandlerTable& tessaro = registrar.Tessaro();
    tessaro.Class("Tessaro_DiagnosticItem")
        .Get([](Request& request, const Object& keys) { return Item(request, keys.Get("Name").GetString()); })
        .Enumerate(Items)
        .Method("Describe", [](MethodCall& call) {
            // Reads Name from the instance the method was invoked on.
            call.SetReturnValue(Value::String("Item " + call.Instance()->Get("Name").GetString()));
        });
    tessaro.Class("Tessaro_Diagnostics")
        .Method("Sleep", Sleep)
        .Method("Fail",
                [](MethodCall& call) {
                    // Code arrives as an unsigned 32-bit value and is cast to HRESULT; without it
                    // the failure code is WBEM_E_FAILED.
                    const auto code = static_cast<HRESULT>(call.OptionalUInt32("Code").value_or(HResultBits(WBEM_E_FAILED)));
                    throw ProviderError(code, call.OptionalString("Description").value_or("The diagnostic call failed."),
                                        call.OptionalString("Details").value_or(""),
                                        call.OptionalUInt32("ProbableReason").value_or(0));
                })
        .Method("Echo", [](MethodCall& call) {
            // Every declared in-parameter is copied to the out-parameter of the same name, so each
            // value returns with the type it came in.
            for (const auto& parameter : call.Method().InParameters()) {
                call.SetOut(parameter.name, call.In().Get(parameter.name));
            }
        });
}

} // namespace provider
