#pragma once

// Checks each call against the schema of its namespace and runs the registered handlers
// (handler_table.h lists the checks and their codes). Every failure leaves as a ProviderError;
// ErrorObject turns one into the extended error object the caller receives.

#include "provider/core/handler_table.h"
#include "provider/core/provider_error.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace provider {

class Dispatcher {
public:
    Dispatcher(const HandlerTable& table, const ProviderContext& context) : table_(table), context_(context) {}

    const HandlerTable& Table() const { return table_; }

    /// The class and its ancestors in the wire form (root first).
    nlohmann::json GetClass(std::string_view className) const;
    /// The instance at `path` (relative or full; a full path must name this namespace).
    Object GetInstance(const Caller& caller, std::string_view path) const;
    /// Every instance of the class and its subclasses.
    std::vector<Object> Enumerate(const Caller& caller, std::string_view className) const;
    /// Checks a method call and returns it ready to run. `in` is the in-parameters' wire form
    /// (null or absent for none).
    std::unique_ptr<MethodCall> PrepareMethod(const Caller& caller, std::string_view path, std::string_view method,
                                              const nlohmann::json* in, platform::wmi::CallContext callContext,
                                              std::shared_ptr<CallState> state) const;
    /// Runs a prepared call's handler.
    void Run(MethodCall& call) const;

    /// The extended error object for a failure: Tessaro_ExtendedError in root\Tessaro,
    /// __ExtendedStatus elsewhere; null when the namespace has neither.
    std::shared_ptr<Object> ErrorObject(const ProviderError& error, std::string_view operation,
                                        std::string_view parameterInfo) const;

    /// Any exception as a ProviderError (ProviderError and platform::wmi::Error keep their
    /// codes; anything else is WBEM_E_PROVIDER_FAILURE).
    static ProviderError Normalise(std::exception_ptr error);

private:
    std::shared_ptr<const platform::wmi::ClassDef> RequireClass(std::string_view className) const;
    ObjectPath ParsePath(std::string_view path) const;
    // The instance at an instance path of `cls`, or nothing; NOT_SUPPORTED when no getter exists.
    std::optional<Object> FindInstance(const Caller& caller, const platform::wmi::ClassDef& cls,
                                       const ObjectPath& path) const;
    void SetOrigin(Object& object) const;

    const HandlerTable& table_;
    const ProviderContext& context_;
};

} // namespace provider
