/*
 * Turns requests for classes, instances and methods into calls on the handlers of a HandlerTable.
 * The requested path or class name is first checked against the table's schema and namespace.
 * Getters and enumerators are tried across a class and its subclasses, and each result must belong
 * to the class whose handler produced it. A method call is built in PrepareMethod, which checks
 * path, method, context, parameters and target instance in that order. Run then finds the handler
 * again from the instance's actual class. Every failure is raised as a ProviderError, and
 * ErrorObject turns one into an extended-error instance.
 */
#include "provider/core/dispatcher.h"

#include "platform/base/guid.h"
#include "platform/wmi/error.h"
#include "platform/wmi/json_codec.h"
#include "platform/wmi/wire_protocol.h"

namespace provider {

namespace wmi = platform::wmi;
using nlohmann::json;

// Maps any exception to a ProviderError: provider errors pass through, WMI errors keep their code,
// and anything else becomes WBEM_E_PROVIDER_FAILURE with the exception text as details.
ProviderError Dispatcher::Normalise(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProviderError& failure) {
        return failure;
    } catch (const wmi::Error& failure) {
        return ProviderError(failure.Code(), failure.what());
    } catch (const std::exception& failure) {
        return ProviderError(WBEM_E_PROVIDER_FAILURE, "The provider failed unexpectedly.", failure.what());
    } catch (...) {
        return ProviderError(WBEM_E_PROVIDER_FAILURE, "The provider failed unexpectedly.");
    }
}

std::shared_ptr<const wmi::ClassDef> Dispatcher::RequireClass(std::string_view className) const {
    // A name that is not an identifier is reported as a missing class without searching the
    // schema.
    auto cls = wmi::IsIdentifier(className) ? table_.Schema().Find(className) : nullptr;
    if (!cls) {
        throw ProviderError(WBEM_E_INVALID_CLASS, "The class '" + std::string(className) +
                                                      "' does not exist in the namespace " + table_.Namespace() + ".");
    }
    return cls;
}

ObjectPath Dispatcher::ParsePath(std::string_view path) const {
    ObjectPath parsed;
    try {
        parsed = ObjectPath::Parse(path);
    } catch (const wmi::Error& error) {
        throw ProviderError(WBEM_E_INVALID_OBJECT_PATH, "The object path is not valid.", error.what());
    }
    // A path without a namespace is taken as this one. A different one is refused, with names
    // compared by EqualNames.
    if (!parsed.Namespace().empty() && !wmi::EqualNames(parsed.Namespace(), table_.Namespace())) {
        throw ProviderError(WBEM_E_INVALID_NAMESPACE, "The object path names the namespace " + parsed.Namespace() +
                                                          ", not " + table_.Namespace() + ".");
    }
    if (parsed.ClassName().empty()) throw ProviderError(WBEM_E_INVALID_OBJECT_PATH, "The object path names no class.");
    return parsed;
}

void Dispatcher::SetOrigin(Object& object) const {
    try {
        // Object paths show the computer name from the context and the table's namespace.
        object.SetOrigin(context_.ComputerName(), table_.Namespace());
    } catch (const wmi::Error&) {
        // A computer name that paths cannot carry: the object simply has no full path.
    }
}

json Dispatcher::GetClass(std::string_view className) const {
    return wmi::wire::ClassChainToJson(*RequireClass(className));
}

std::optional<Object> Dispatcher::FindInstance(const Caller& caller, const wmi::ClassDef& cls,
                                               const ObjectPath& path) const {
    Request request(context_, table_.Schema(), caller);
    bool anyGetter = false;
    // Each class that has a getter is asked in turn, with the path's keys rebuilt for that class.
    // The first object returned wins.
    for (const auto& candidate : table_.Schema().ClassAndSubclasses(cls.Name())) {
        const HandlerTable::Entry* entry = table_.Find(candidate->Name());
        if (!entry || !entry->get) continue;
        anyGetter = true;
        ObjectPath own = path;
        own.SetClass(candidate->Name());
        Object keys = candidate->InstanceFromPath(own);
        if (auto found = entry->get(request, keys)) {
            // A getter returning an object outside its own class is a provider fault, not a
            // missing object.
            if (!found->InheritsFrom(candidate->Name())) {
                throw ProviderError(WBEM_E_PROVIDER_FAILURE, "The provider produced an invalid result.",
                                    "the getter of " + candidate->Name() + " returned a " + found->ClassName());
            }
            SetOrigin(*found);
            return found;
        }
    }
    // Having no getter anywhere means reading is unsupported. Having getters that all return
    // nothing means the object does not exist.
    if (!anyGetter) {
        throw ProviderError(WBEM_E_NOT_SUPPORTED,
                            "Instances of the class '" + cls.Name() + "' cannot be read on this server.");
    }
    return std::nullopt;
}

Object Dispatcher::GetInstance(const Caller& caller, std::string_view path) const {
    const ObjectPath parsed = ParsePath(path);
    const auto cls = RequireClass(parsed.ClassName());
    if (!parsed.IsInstancePath()) {
        throw ProviderError(WBEM_E_INVALID_OBJECT_PATH, "The object path names no instance.", std::string(path));
    }
    try {
        // Called only for the check: keys that do not fit the class become an invalid-path error
        // before any handler runs.
        cls->InstanceFromPath(parsed);
    } catch (const wmi::Error& error) {
        throw ProviderError(WBEM_E_INVALID_OBJECT_PATH, "The object path does not fit the class '" + cls->Name() + "'.",
                            error.what());
    }
    auto found = FindInstance(caller, *cls, parsed);
    if (!found) throw ProviderError::NotFound("The object " + parsed.GetRelativeText() + " does not exist.");
    return std::move(*found);
}

std::vector<Object> Dispatcher::Enumerate(const Caller& caller, std::string_view className) const {
    const auto cls = RequireClass(className);
    Request request(context_, table_.Schema(), caller);
    // An object is kept from the enumerator of its nearest class that has one, so that an
    // enumerator of a base class and those of its subclasses never report an object twice.
    const auto owner = [&](const wmi::ClassDef& objectClass) -> const wmi::ClassDef* {
        // Walks from the object's class toward its bases and stops at the first class that has an
        // enumerator.
        for (const wmi::ClassDef* current = &objectClass; current; current = current->Superclass().get()) {
            const HandlerTable::Entry* entry = table_.Find(current->Name());
            if (entry && entry->enumerate) return current;
        }
        return nullptr;
    };
    std::vector<Object> result;
    bool anyEnumerator = false;
    for (const auto& candidate : table_.Schema().ClassAndSubclasses(cls->Name())) {
        const HandlerTable::Entry* entry = table_.Find(candidate->Name());
        if (!entry || !entry->enumerate) continue;
        anyEnumerator = true;
        for (Object& object : entry->enumerate(request)) {
            if (!object.InheritsFrom(candidate->Name())) {
                throw ProviderError(WBEM_E_PROVIDER_FAILURE, "The provider produced an invalid result.",
                                    "the enumerator of " + candidate->Name() + " returned a " + object.ClassName());
            }
            // With enumerators on A and its subclass B, a B object from A's enumerator is skipped
            // because its owner is B, and B's own enumerator reports it. A C object, where C
            // derives from B and has no enumerator, is kept only from B's.
            if (owner(object.Class()) != candidate.get()) continue;
            SetOrigin(object);
            result.push_back(std::move(object));
        }
    }
    if (!anyEnumerator) {
        throw ProviderError(WBEM_E_NOT_SUPPORTED,
                            "Instances of the class '" + cls->Name() + "' cannot be listed on this server.");
    }
    return result;
}

std::unique_ptr<MethodCall> Dispatcher::PrepareMethod(const Caller& caller, std::string_view path,
                                                      std::string_view method, const json* in,
                                                      wmi::CallContext callContext,
                                                      std::shared_ptr<CallState> state) const {
    const ObjectPath parsed = ParsePath(path);
    const auto cls = RequireClass(parsed.ClassName());
    const wmi::MethodDef* def = cls->FindMethod(method);
    if (!def) {
        throw ProviderError(WBEM_E_INVALID_METHOD,
                            "The class '" + cls->Name() + "' has no method '" + std::string(method) + "'.");
    }
    // A static method needs a class path, and any other method needs an instance path.
    if (def->IsStatic() != parsed.IsClassPath()) {
        throw ProviderError(WBEM_E_INVALID_METHOD_PARAMETERS,
                            def->IsStatic() ? "The static method '" + def->Name() + "' must be called on its class."
                                            : "The method '" + def->Name() + "' must be called on an instance.");
    }
    // Only the format is checked here; the identifier is not looked up in the activity table.
    if (const auto found = callContext.find("ActivityId"); found != callContext.end()) {
        if (!platform::ParseGuid(found->second)) {
            throw ProviderError(WBEM_E_INVALID_CONTEXT, "The activity identifier is not a GUID.");
        }
    }

    Object inParameters = def->SpawnInParameters();
    // Without input, or with JSON null, the method gets its empty in-parameters.
    if (in && !in->is_null()) {
        try {
            inParameters = wmi::ObjectFromJson(*in, def->InSignature(), table_.Schema().Resolver());
        } catch (const wmi::Error& error) {
            // A type mismatch keeps its own code; every other decoding failure is reported as an
            // invalid parameter.
            const HRESULT code = error.Code() == WBEM_E_TYPE_MISMATCH ? WBEM_E_TYPE_MISMATCH : WBEM_E_INVALID_PARAMETER;
            throw ProviderError(code, "The parameters of the method '" + def->Name() + "' are not valid.", error.what());
        }
    }

    std::optional<Object> instance;
    const wmi::ClassDef* handlerClass = cls.get();
    if (!def->IsStatic()) {
        try {
            cls->InstanceFromPath(parsed);
        } catch (const wmi::Error& error) {
            throw ProviderError(WBEM_E_INVALID_OBJECT_PATH,
                                "The object path does not fit the class '" + cls->Name() + "'.", error.what());
        }
        instance = FindInstance(caller, *cls, parsed);
        if (!instance) throw ProviderError::NotFound("The object " + parsed.GetRelativeText() + " does not exist.");
        // Handlers are looked up on the instance's actual class, which can be a subclass of the
        // one named in the path.
        handlerClass = &instance->Class();
    }
    // Checked now so that an unsupported method fails before a MethodCall is built.
    if (!table_.FindMethod(*handlerClass, def->Name())) {
        throw ProviderError(WBEM_E_NOT_SUPPORTED,
                            "The method '" + def->Name() + "' of the class '" + cls->Name() + "' is not available on this server.");
    }
    return std::make_unique<MethodCall>(context_, table_.Schema(), caller, parsed, *def, std::move(instance),
                                        std::move(inParameters), std::move(callContext), std::move(state));
}

void Dispatcher::Run(MethodCall& call) const {
    // The handler is looked up again here, from the same class PrepareMethod checked.
    const wmi::ClassDef& cls = call.Instance() ? call.Instance()->Class() : *RequireClass(call.Path().ClassName());
    const MethodHandler* handler = table_.FindMethod(cls, call.Method().Name());
    if (!handler) throw ProviderError(WBEM_E_NOT_SUPPORTED, "The method '" + call.Method().Name() + "' is not available.");
    (*handler)(call);
}

std::shared_ptr<Object> Dispatcher::ErrorObject(const ProviderError& error, std::string_view operation,
                                                std::string_view parameterInfo) const {
    // Falls back to the standard extended-status class, and returns null when the schema has
    // neither.
    auto cls = table_.Schema().Find("Tessaro_ExtendedError");
    if (!cls) cls = table_.Schema().Find("__ExtendedStatus");
    if (!cls) return nullptr;
    auto object = std::make_shared<Object>(cls->SpawnInstance());
    const auto put = [&](std::string_view name, const auto& make) {
        // Properties the chosen class lacks are skipped, so both classes can take the same calls.
        if (!cls->FindProperty(name)) return;
        try {
            object->Put(name, make());
        } catch (const wmi::Error&) {
            // Text that is not UTF-8 stays out of the error object rather than hiding the error.
        }
    };
    // The HRESULT is stored as its unsigned bit pattern, so failure codes fit a UInt32 property.
    put("StatusCode", [&] { return Value::UInt32(HResultBits(error.Code())); });
    put("Description", [&] { return Value::String(error.Description()); });
    put("Operation", [&] { return Value::String(std::string(operation)); });
    put("ParameterInfo", [&] { return Value::String(std::string(parameterInfo)); });
    put("ProviderName", [&] { return Value::String("Tessaro"); });
    put("Summary", [&] { return Value::String(error.Summary()); });
    put("Details", [&] { return Value::String(error.Details()); });
    put("ProbableReason", [&] { return Value::UInt32(error.ProbableReason()); });
    return object;
}

} // namespace provider
