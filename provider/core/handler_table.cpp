/*
 * Implements the request objects that handlers receive and the table that maps a namespace's
 * classes to their handlers. A MethodCall holds the checked in-parameters and an out-parameters
 * object spawned from the method definition. Its typed readers all go through Get, which reports a
 * name outside the signature as a provider failure, and Read, which reports a value that does not
 * convert as an invalid parameter. Registration through HandlerTable::Class returns a ClassEntry
 * bound to the map slot for the lower-cased class name, and lookups lower-case the same way, so
 * class and method names match regardless of case. FindMethod walks up the superclass chain, so a
 * class inherits an ancestor's method handler unless it registers its own.
 */
#include "provider/core/handler_table.h"

#include "platform/base/ascii.h"

#include "platform/wmi/error.h"
#include "provider/core/provider_error.h"

#include <stdexcept>

namespace provider {

namespace wmi = platform::wmi;

namespace {


} // namespace

Object Request::Spawn(std::string_view className) const {
    const auto cls = schema_.Find(className);
    if (!cls) {
        throw ProviderError(WBEM_E_INVALID_CLASS, "The class '" + std::string(className) + "' does not exist.");
    }
    return cls->SpawnInstance();
}

// out_ is spawned here from the method definition, so Out() and SetOut work before the handler has
// set anything.
MethodCall::MethodCall(const ProviderContext& context, const wmi::Schema& schema, Caller caller, ObjectPath path,
                       const wmi::MethodDef& method, std::optional<Object> instance, Object in,
                       wmi::CallContext callContext, std::shared_ptr<CallState> state)
    : Request(context, schema, caller), path_(std::move(path)), method_(method), instance_(std::move(instance)),
      in_(std::move(in)), out_(method.SpawnOutParameters()), callContext_(std::move(callContext)),
      state_(std::move(state)) {}

Value MethodCall::Get(std::string_view name) const {
    try {
        return in_.Get(name);
    } catch (const wmi::Error&) {
        throw ProviderError(WBEM_E_PROVIDER_FAILURE, "The method '" + method_.Name() + "' has no parameter '" +
                                                         std::string(name) + "'.");
    }
}

Value MethodCall::Required(std::string_view name) const {
    Value value = Get(name);
    // NULL and absent values both fail here, naming the parameter, before any typed conversion is
    // tried.
    if (value.IsNull()) throw ProviderError::InvalidParameter(std::string(name), "a value is required.");
    return value;
}

// Because this goes through Get, a misspelled name throws instead of quietly returning false.
bool MethodCall::Has(std::string_view name) const { return !Get(name).IsNull(); }

namespace {

// Runs a typed read, turning a value that does not fit into a parameter failure.
template <class F>
auto Read(std::string_view name, F read) -> decltype(read()) {
    try {
        return read();
    } catch (const wmi::Error& error) {
        // The library's message is passed on as the reason. For example, UInt32 on a value that
        // does not fit in 32 bits fails as WBEM_E_INVALID_PARAMETER naming that parameter.
        throw ProviderError::InvalidParameter(std::string(name), error.what());
    }
}

} // namespace

std::string MethodCall::String(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetString(); });
}

std::optional<std::string> MethodCall::OptionalString(std::string_view name) const {
    const Value value = Get(name);
    // Unlike the other optional forms, there is no NULL check here; handling NULL is left to
    // GetOptionalString.
    return Read(name, [&] { return value.GetOptionalString(); });
}

bool MethodCall::Bool(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetBoolean(); });
}

std::optional<bool> MethodCall::OptionalBool(std::string_view name) const {
    const Value value = Get(name);
    // NULL returns nothing before any conversion, so an absent optional value can never raise a
    // parameter error.
    if (value.IsNull()) return std::nullopt;
    return Read(name, [&] { return value.GetBoolean(); });
}

std::uint32_t MethodCall::UInt32(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetUInt32(); });
}

std::optional<std::uint32_t> MethodCall::OptionalUInt32(std::string_view name) const {
    const Value value = Get(name);
    if (value.IsNull()) return std::nullopt;
    return Read(name, [&] { return value.GetUInt32(); });
}

std::int32_t MethodCall::SInt32(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetSInt32(); });
}

std::uint64_t MethodCall::UInt64(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetUInt64(); });
}

wmi::DmtfDateTime MethodCall::DateTime(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetDateTime(); });
}

std::vector<std::string> MethodCall::StringArray(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetStringArray(); });
}

std::optional<std::vector<std::string>> MethodCall::OptionalStringArray(std::string_view name) const {
    const Value value = Get(name);
    if (value.IsNull()) return std::nullopt;
    return Read(name, [&] { return value.GetStringArray(); });
}

std::vector<std::int32_t> MethodCall::SInt32Array(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetSInt32Array(); });
}

std::vector<std::uint8_t> MethodCall::ByteArray(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetUInt8Array(); });
}

Object MethodCall::EmbeddedObject(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetObject(); });
}

std::vector<Object> MethodCall::ObjectArray(std::string_view name) const {
    const Value value = Required(name);
    return Read(name, [&] { return value.GetObjectArray(); });
}

void MethodCall::SetOut(std::string_view name, const Value& value) {
    try {
        out_.Put(name, value);
    } catch (const wmi::Error& error) {
        // The caller sees only a generic message; the detail names the out-parameter and the
        // method for the log.
        throw ProviderError(WBEM_E_PROVIDER_FAILURE, "The provider produced an invalid result.",
                            "out-parameter '" + std::string(name) + "' of '" + method_.Name() + "': " + error.what());
    }
}

void MethodCall::ThrowIfCancelled() const {
    if (IsCancelled()) throw ProviderError::Cancelled();
}

void MethodCall::ReportProgress(std::string description, std::optional<int> percent) {
    state_->ReportProgress(std::move(description), percent);
}

HandlerTable::ClassEntry& HandlerTable::ClassEntry::Get(InstanceGetter getter) {
    entry_.get = std::move(getter);
    return *this;
}

HandlerTable::ClassEntry& HandlerTable::ClassEntry::Enumerate(InstanceEnumerator enumerator) {
    entry_.enumerate = std::move(enumerator);
    return *this;
}

HandlerTable::ClassEntry& HandlerTable::ClassEntry::Method(std::string_view name, MethodHandler handler) {
    // Checked against the schema at registration, so a misspelled method fails when the provider
    // starts rather than on the first call.
    if (!class_.FindMethod(name)) {
        throw std::logic_error("class '" + class_.Name() + "' has no method '" + std::string(name) + "' in the schema");
    }
    // Stored under the lower-cased name; FindMethod lower-cases the same way before looking it up.
    entry_.methods[platform::AsciiLower(name)] = std::move(handler);
    return *this;
}

HandlerTable::ClassEntry HandlerTable::Class(std::string_view className) {
    const auto cls = schema_.Find(className);
    if (!cls) {
        throw std::logic_error("no class '" + std::string(className) + "' in the schema of " + schema_.Namespace());
    }
    // operator[] creates an empty Entry on the first registration, so Find returns it even if no
    // setter follows. The reference held by ClassEntry stays valid because std::map never moves
    // nodes on insert.
    return ClassEntry(*cls, entries_[platform::AsciiLower(className)]);
}

const HandlerTable::Entry* HandlerTable::Find(std::string_view className) const {
    const auto found = entries_.find(platform::AsciiLower(className));
    return found == entries_.end() ? nullptr : &found->second;
}

const MethodHandler* HandlerTable::FindMethod(const wmi::ClassDef& cls, std::string_view method) const {
    const std::string name = platform::AsciiLower(method);
    // Suppose Sub derives from Base and only Base registers "Create". The loop misses in Sub's
    // entry, moves to Base and returns Base's handler. A class whose entry exists but lacks the
    // method also falls through to its ancestors.
    for (const wmi::ClassDef* current = &cls; current; current = current->Superclass().get()) {
        if (const Entry* entry = Find(current->Name())) {
            if (const auto found = entry->methods.find(name); found != entry->methods.end()) return &found->second;
        }
    }
    return nullptr;
}

} // namespace provider
