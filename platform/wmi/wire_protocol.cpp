/*
 * Helpers that read typed fields out of decoded protocol messages and convert HRESULTs and class
 * definitions to and from their JSON form. The field readers return null or nullopt for a missing
 * field, a non-map message or a wrong JSON type instead of throwing. ClassChainToJson writes a
 * class and its superclasses root first. ClassChainFromJson reads such a list back, building each
 * class on top of the previous one or reusing one the resolver supplies, and throws
 * WBEM_E_INVALID_CLASS on any structural problem.
 */
#include "platform/wmi/wire_protocol.h"

#include "platform/wmi/error.h"
#include "platform/wmi/json_codec.h"

#include <limits>

namespace platform::wmi::wire {

using nlohmann::json;

json HResultToJson(HRESULT hr) { return HResultBits(hr); }

// Unsigned numbers are taken as the raw 32-bit pattern and signed ones must fit int32: 4294967295
// is accepted, while 4294967296 and any non-number give nullopt.
std::optional<HRESULT> HResultFromJson(const json& value) {
    if (value.is_number_unsigned()) {
        const auto bits = value.get<std::uint64_t>();
        if (bits > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return HResult(static_cast<std::uint32_t>(bits));
    }
    // Unsigned values were handled above, so this branch sees only values stored as signed.
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return static_cast<HRESULT>(number);
    }
    return std::nullopt;
}

// The pointer refers into `message` and stays valid only while that message lives unchanged.
const json* Field(const json& message, std::string_view name) {
    if (!message.is_object()) return nullptr;
    const auto found = message.find(name);
    return found == message.end() ? nullptr : &*found;
}

const std::string* StringField(const json& message, std::string_view name) {
    const json* value = Field(message, name);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A negative number is stored as signed and so yields nullopt rather than a wrapped value.
std::optional<std::uint64_t> UnsignedField(const json& message, std::string_view name) {
    const json* value = Field(message, name);
    if (!value || !value->is_number_unsigned()) return std::nullopt;
    return value->get<std::uint64_t>();
}

std::optional<bool> BoolField(const json& message, std::string_view name) {
    const json* value = Field(message, name);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

json ClassChainToJson(const ClassDef& cls) {
    std::vector<const ClassDef*> chain;
    // Collected leaf first by walking Superclass, then emitted in reverse so the root comes first,
    // the order ClassChainFromJson expects.
    for (const ClassDef* current = &cls; current; current = current->Superclass().get()) chain.push_back(current);
    json result = json::array();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) result.push_back(ToJson(**it));
    return result;
}

namespace {

[[noreturn]] void Malformed(const std::string& what) {
    throw Error(WBEM_E_INVALID_CLASS, "class definition from the provider: " + what);
}

// A non-map entry has no fields, so it fails here as a missing name.
const std::string& RequiredName(const json& entry, const char* what) {
    const std::string* name = StringField(entry, "name");
    if (!name) Malformed(std::string(what) + " without a name");
    return *name;
}

std::vector<PropertyDef> Members(const json& owner, std::string_view member) {
    std::vector<PropertyDef> result;
    const json* list = Field(owner, member);
    // An absent list means no members; a present one must be an array.
    if (!list) return result;
    if (!list->is_array()) Malformed("'" + std::string(member) + "' is not a list");
    for (const json& entry : *list) {
        PropertyDef def;
        def.name = RequiredName(entry, "member");
        const std::string* typeName = StringField(entry, "type");
        // A missing type and an unknown type name fail alike.
        const auto type = typeName ? CimTypeFromName(*typeName) : std::nullopt;
        if (!type) Malformed("member '" + def.name + "' has no known type");
        def.type = *type;
        def.key = BoolField(entry, "key").value_or(false);
        if (const std::string* objectClass = StringField(entry, "class")) def.objectClass = *objectClass;
        result.push_back(std::move(def));
    }
    return result;
}

} // namespace

std::shared_ptr<const ClassDef> ClassChainFromJson(const json& chain, const ClassResolver& known) {
    if (!chain.is_array() || chain.empty()) Malformed("expected a non-empty list of classes");
    std::shared_ptr<const ClassDef> current;
    for (const json& entry : chain) {
        if (!entry.is_object()) Malformed("a class is not a map");
        const std::string& name = RequiredName(entry, "class");
        const std::string* superName = StringField(entry, "superclass");
        // The first entry must have no superclass, and every later one must name the class built
        // just before it.
        if ((superName == nullptr) != (current == nullptr) ||
            (superName && !EqualNames(*superName, current->Name()))) {
            Malformed("class '" + name + "' does not follow its superclass in the chain");
        }
        if (known) {
            // A resolved class is reused only if its superclass is the very object built so far,
            // or both are absent for the root; a same-named class with a different parent object
            // is rebuilt from the entry instead.
            if (auto cls = known(name); cls && ((!cls->Superclass() && !current) || cls->Superclass() == current)) {
                current = std::move(cls);
                continue;
            }
        }
        ClassSpec classSpec;
        classSpec.name = name;
        classSpec.singleton = BoolField(entry, "singleton").value_or(false);
        classSpec.properties = Members(entry, "properties");
        if (const json* methods = Field(entry, "methods")) {
            if (!methods->is_array()) Malformed("'methods' of class '" + name + "' is not a list");
            for (const json& method : *methods) {
                MethodSpec methodSpec;
                methodSpec.name = RequiredName(method, "method");
                methodSpec.isStatic = BoolField(method, "static").value_or(false);
                methodSpec.in = Members(method, "in");
                methodSpec.out = Members(method, "out");
                classSpec.methods.push_back(std::move(methodSpec));
            }
        }
        // Each built class takes the previous one as its superclass, so the loop ends on the leaf,
        // which is returned.
        current = ClassDef::Create(std::move(classSpec), current);
    }
    return current;
}

} // namespace platform::wmi::wire
