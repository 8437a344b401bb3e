#pragma once

// The one table through which classes get their behaviour. Each domain registers, per class,
// an instance getter, an enumerator and its methods:
//
//   void RegisterRepositories(Registrar& registrar) {
//       registrar.Tessaro().Class("Tessaro_Repository")
//           .Get([](Request& request, const Object& keys) -> std::optional<Object> { ... })
//           .Enumerate([](Request& request) { return std::vector<Object>{...}; })
//           .Method("Create", [](MethodCall& call) {
//               const std::string name = call.String("Name");   // required, typed
//               ...
//           });
//   }
//
// Before a handler runs, the dispatcher has checked the call against the schema: the class
// exists (else WBEM_E_INVALID_CLASS), the path is well formed and has the class's keys
// (WBEM_E_INVALID_OBJECT_PATH), the method exists (WBEM_E_INVALID_METHOD) and is called on a
// class path when static and on an instance path otherwise, every in-parameter is known and of
// its declared type (WBEM_E_INVALID_PARAMETER, WBEM_E_TYPE_MISMATCH), the instance of an
// instance method exists (WBEM_E_NOT_FOUND), and the caller may administer the server
// (WBEM_E_ACCESS_DENIED). Handlers check the values themselves (required parameters through
// the typed accessors, ranges, names, paths) and fail by throwing ProviderError.
//
// Handlers run on worker threads, several at once; they must be thread-safe.

#include "platform/wmi/object.h"
#include "platform/wmi/schema.h"
#include "platform/wmi/services.h"
#include "provider/core/activities.h"
#include "provider/core/context.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace provider {

using platform::wmi::Object;
using platform::wmi::ObjectPath;
using platform::wmi::Value;

/// Who is calling.
struct Caller {
    uid_t uid = 0;
    /// Identifies the connection in the log.
    std::uint64_t connection = 0;
};

class Request {
public:
    Request(const ProviderContext& context, const platform::wmi::Schema& schema, Caller caller)
        : context_(context), schema_(schema), caller_(caller) {}
    virtual ~Request() = default;

    const ProviderContext& Context() const { return context_; }
    const platform::wmi::Schema& Schema() const { return schema_; }
    const Caller& GetCaller() const { return caller_; }

    /// A new instance of a class of this namespace with every property NULL. An unknown class
    /// throws ProviderError(WBEM_E_INVALID_CLASS).
    Object Spawn(std::string_view className) const;

private:
    const ProviderContext& context_;
    const platform::wmi::Schema& schema_;
    Caller caller_;
};

class MethodCall : public Request {
public:
    MethodCall(const ProviderContext& context, const platform::wmi::Schema& schema, Caller caller, ObjectPath path,
               const platform::wmi::MethodDef& method, std::optional<Object> instance, Object in,
               platform::wmi::CallContext callContext, std::shared_ptr<CallState> state);

    /// The class path of a static call, the instance path of an instance call.
    const ObjectPath& Path() const { return path_; }
    /// The instance an instance method was called on, as its getter returned it; null for a
    /// static method.
    const Object* Instance() const { return instance_ ? &*instance_ : nullptr; }
    const platform::wmi::MethodDef& Method() const { return method_; }
    /// The named values of the call's context (e.g. "ActivityId").
    const platform::wmi::CallContext& CallContext() const { return callContext_; }

    /// The in-parameters (an object of the method's in-signature).
    const Object& In() const { return in_; }
    /// True when the parameter is not NULL.
    bool Has(std::string_view name) const;
    // Typed reads of in-parameters. The plain forms throw ProviderError(WBEM_E_INVALID_PARAMETER)
    // naming the parameter when it is NULL; the optional forms give nothing instead.
    std::string String(std::string_view name) const;
    std::optional<std::string> OptionalString(std::string_view name) const;
    bool Bool(std::string_view name) const;
    std::optional<bool> OptionalBool(std::string_view name) const;
    std::uint32_t UInt32(std::string_view name) const;
    std::optional<std::uint32_t> OptionalUInt32(std::string_view name) const;
    std::int32_t SInt32(std::string_view name) const;
    std::uint64_t UInt64(std::string_view name) const;
    platform::wmi::DmtfDateTime DateTime(std::string_view name) const;
    std::vector<std::string> StringArray(std::string_view name) const;
    std::optional<std::vector<std::string>> OptionalStringArray(std::string_view name) const;
    std::vector<std::int32_t> SInt32Array(std::string_view name) const;
    std::vector<std::uint8_t> ByteArray(std::string_view name) const;
    Object EmbeddedObject(std::string_view name) const;
    std::vector<Object> ObjectArray(std::string_view name) const;

    /// The out-parameters object (every parameter NULL until set).
    Object& Out() { return out_; }
    const Object& Out() const { return out_; }
    /// Sets an out-parameter; a value of the wrong type is a fault of the handler and fails the
    /// call with WBEM_E_PROVIDER_FAILURE.
    void SetOut(std::string_view name, const Value& value);
    void SetReturnValue(const Value& value) { SetOut(platform::wmi::kReturnValue, value); }

    /// Whether the caller asked the call to stop (Cancel by activity or by request, the
    /// connection closing, the provider shutting down).
    bool IsCancelled() const { return state_->IsCancelled(); }
    /// Throws ProviderError::Cancelled() when cancelled.
    void ThrowIfCancelled() const;
    /// Waits up to `duration`; false (at once) when the call is or becomes cancelled.
    bool SleepFor(std::chrono::milliseconds duration) const { return state_->SleepFor(duration); }
    /// Progress for Tessaro_Activity.GetStatus; `percent` nothing when not measurable.
    void ReportProgress(std::string description, std::optional<int> percent);

private:
    Value Required(std::string_view name) const;
    Value Get(std::string_view name) const;

    ObjectPath path_;
    const platform::wmi::MethodDef& method_;
    std::optional<Object> instance_;
    Object in_;
    Object out_;
    platform::wmi::CallContext callContext_;
    std::shared_ptr<CallState> state_;
};

/// Returns the instance the keys name, or nothing when there is none. `keys` is an instance
/// of the handler's class whose key properties hold the requested keys.
using InstanceGetter = std::function<std::optional<Object>(Request& request, const Object& keys)>;
/// Returns the instances of the handler's class, and of those subclasses that have no
/// enumerator of their own, in the order callers should see them.
using InstanceEnumerator = std::function<std::vector<Object>(Request& request)>;
/// Runs a method: reads In(), fills Out(), or throws ProviderError.
using MethodHandler = std::function<void(MethodCall& call)>;

class HandlerTable {
public:
    struct Entry {
        InstanceGetter get;
        InstanceEnumerator enumerate;
        std::map<std::string, MethodHandler> methods;  // lower-case names
    };

    /// Registration of one class's handlers; each setter replaces an earlier one.
    class ClassEntry {
    public:
        ClassEntry& Get(InstanceGetter getter);
        ClassEntry& Enumerate(InstanceEnumerator enumerator);
        /// The method must be declared by the class or an ancestor, else std::logic_error.
        ClassEntry& Method(std::string_view name, MethodHandler handler);

    private:
        friend class HandlerTable;
        ClassEntry(const platform::wmi::ClassDef& cls, Entry& entry) : class_(cls), entry_(entry) {}
        const platform::wmi::ClassDef& class_;
        Entry& entry_;
    };

    explicit HandlerTable(platform::wmi::Schema schema) : schema_(std::move(schema)) {}

    const platform::wmi::Schema& Schema() const { return schema_; }
    /// The namespace, e.g. root\Tessaro.
    const std::string& Namespace() const { return schema_.Namespace(); }

    /// Starts or continues the registration of a class of the schema; an unknown class is a
    /// programming error (std::logic_error), found when the provider starts.
    ClassEntry Class(std::string_view className);

    /// The handlers registered for exactly that class, or null.
    const Entry* Find(std::string_view className) const;
    /// The method handler registered for `cls` or its nearest ancestor that has one, or null.
    const MethodHandler* FindMethod(const platform::wmi::ClassDef& cls, std::string_view method) const;

private:
    platform::wmi::Schema schema_;
    std::map<std::string, Entry> entries_;  // lower-case class names
};

/// What a domain's Register function is given.
class Registrar {
public:
    Registrar(const ProviderContext& context, HandlerTable& tessaro, HandlerTable& cimv2)
        : context_(context), tessaro_(tessaro), cimv2_(cimv2) {}

    const ProviderContext& Context() const { return context_; }
    /// root\Tessaro.
    HandlerTable& Tessaro() { return tessaro_; }
    /// root\CIMV2.
    HandlerTable& Cimv2() { return cimv2_; }

private:
    const ProviderContext& context_;
    HandlerTable& tessaro_;
    HandlerTable& cimv2_;
};

} // namespace provider
