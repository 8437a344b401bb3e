// The access rules of Tessaro_Repository: GetSecurity/SetSecurity on a repository (a path in
// it), GetGlobalSecurity/SetGlobalSecurity for the whole server, and the repository's active
// authorization set.

#include "provider/auth/account_store.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"
#include "provider/replication/shared_rules.h"
#include "provider/web/web_settings.h"

namespace provider {

namespace {

// Authorization sets are numbered 1 to kMaxAuthorizationSet.
constexpr std::uint32_t kMaxAuthorizationSet = 3;

// Builds a fresh account store over the request's database and the configuration folder under the
// layout root.
auth::AccountStore Store(const Request& request) {
    return auth::AccountStore(request.Context().Db(), auth::ConfFolder(request.Context().Layout().root));
}

std::uint32_t AuthorizationSet(const MethodCall& call) {
    // An omitted set means the default one; 0 or anything above 3 is refused.
    const auto set = call.OptionalUInt32("AuthorizationSet").value_or(auth::kDefaultAuthorizationSet);
    if (set == 0 || set > kMaxAuthorizationSet) {
        throw ProviderError::InvalidParameter("AuthorizationSet", "the authorization set " + std::to_string(set) +
                                                                      " does not exist.");
    }
    return set;
}

auth::Account AccountFromObject(const Object& object) {
    auto text = [&](const char* property) {
        const Value value = object.Get(property);
        if (value.IsNull()) {
            throw ProviderError::InvalidParameter("Permissions", std::string("an account has no ") + property + ".");
        }
        return value.GetString();
    };
    // The classes are tested in this order and the first match wins; Everyone carries no name, and
    // a Windows account's SID travels in the account's name field.
    if (object.InheritsFrom("Tessaro_User")) return {auth::AccountKind::User, text("Name")};
    if (object.InheritsFrom("Tessaro_Group")) return {auth::AccountKind::Group, text("Name")};
    if (object.InheritsFrom("Tessaro_Everyone")) return {auth::AccountKind::Everyone, ""};
    if (object.InheritsFrom("Tessaro_WindowsAccount")) return {auth::AccountKind::WindowsAccount, text("SID")};
    throw ProviderError::InvalidParameter("Permissions", "an account of class '" + object.ClassName() +
                                                             "' is not a user, group, Everyone or Windows account.");
}

// Builds the class AccountFromObject accepts for each kind, putting the stored name into Name or,
// for Windows accounts, SID.
Object AccountObject(const Request& request, const auth::Account& account) {
    switch (account.kind) {
    case auth::AccountKind::Everyone: {
        Object object = request.Spawn("Tessaro_Everyone");
        object.Put("Name", Value::String("Everyone"));
        return object;
    }
    case auth::AccountKind::User:
    case auth::AccountKind::Group: {
        Object object = request.Spawn(account.kind == auth::AccountKind::User ? "Tessaro_User" : "Tessaro_Group");
        object.Put("Name", Value::String(account.name));
        return object;
    }
    // Windows accounts fall through to the SID object below.
    case auth::AccountKind::WindowsAccount: break;
    }
    Object object = request.Spawn("Tessaro_WindowsAccount");
    object.Put("SID", Value::String(account.name));
    return object;
}

std::vector<auth::AccessRule> ReadRules(const MethodCall& call) {
    std::vector<auth::AccessRule> rules;
    // Without Permissions the result is an empty list, which SetSecurity passes on to SetRules.
    if (!call.Has("Permissions")) return rules;
    for (const Object& entry : call.ObjectArray("Permissions")) {
        // The first bad entry aborts the call before any rule is stored, because the whole list is
        // read before SetRules runs.
        if (!entry.InheritsFrom("Tessaro_PermissionEntry")) {
            throw ProviderError::InvalidParameter("Permissions", "an entry of class '" + entry.ClassName() +
                                                                     "' is not a permission entry.");
        }
        const Value account = entry.Get("Account");
        const Value level = entry.Get("AccessLevel");
        if (account.IsNull()) throw ProviderError::InvalidParameter("Permissions", "an entry has no Account.");
        if (level.IsNull()) throw ProviderError::InvalidParameter("Permissions", "an entry has no AccessLevel.");
        // AccessLevel is read as an unsigned 32-bit integer and paired with the converted account.
        rules.push_back({AccountFromObject(account.GetObject()), level.GetInteger<std::uint32_t>()});
    }
    return rules;
}

void WriteRules(MethodCall& call, const std::vector<auth::AccessRule>& rules) {
    std::vector<Object> entries;
    for (const auto& rule : rules) {
        Object entry = call.Spawn("Tessaro_PermissionEntry");
        entry.Put("Account", Value::EmbeddedObject(AccountObject(call, rule.account)));
        entry.Put("AccessLevel", Value::UInt32(rule.level));
        entries.push_back(std::move(entry));
    }
    // Permissions is always set, as an empty array when there are no rules.
    call.SetOut("Permissions", Value::ObjectArray(std::move(entries)));
}

auth::Location RepositoryLocation(const MethodCall& call) {
    // An omitted Path gives an empty string in the location.
    return {call.Instance()->Get("Name").GetString(), call.OptionalString("Path").value_or("")};
}

// Repository types (the Type property): the shared set of a master travels to its slaves, so a
// slave's shared set is its master's and cannot be changed here.
constexpr std::uint32_t kMasterType = 1;
constexpr std::uint32_t kSlaveType = 2;

std::optional<std::uint32_t> RepositoryType(const MethodCall& call) {
    const Object& instance = *call.Instance();
    // A null Type gives no value, which equals neither repository type, so neither the slave
    // refusal nor publishing applies.
    if (instance.IsNull("Type")) return std::nullopt;
    return instance.Get("Type").GetUInt32();
}

void SetRepositorySecurity(MethodCall& call) {
    const auth::Location location = RepositoryLocation(call);
    const std::uint32_t set = AuthorizationSet(call);
    const auto type = RepositoryType(call);
    // Only the default set of a slave is refused, and this happens before the store is touched;
    // other sets of a slave can be changed.
    if (type == kSlaveType && set == auth::kDefaultAuthorizationSet) {
        throw ProviderError(WBEM_E_INVALID_OPERATION,
                            "The shared permissions of the slave repository '" + location.repository +
                                "' come from its master; change them on the master server.");
    }
    auto store = Store(call);
    store.SetRules(location, set, ReadRules(call));
    // After the default set of a master changes, its shared rules are published into the
    // repository's folder under the local repositories root.
    if (type == kMasterType && set == auth::kDefaultAuthorizationSet) {
        replication::PublishSharedRulesOfServer(
            store, location.repository,
            LocalRepositoriesRoot(ReadWebSettings(), call.Context().Layout().repositories) / location.repository);
    }
}

} // namespace

void RegisterPermissions(Registrar& registrar) {
    registrar.Tessaro()
        .Class("Tessaro_Repository")
        .Method("GetSecurity",
                [](MethodCall& call) {
                    // The location comes from the instance's Name and the optional Path.
                    WriteRules(call, Store(call).GetRules(RepositoryLocation(call), AuthorizationSet(call)));
                })
        .Method("SetSecurity", SetRepositorySecurity)
        .Method("SetActiveAuthorizationSet",
                [](MethodCall& call) {
                    // The set number is passed on as sent, without the 1-to-3 check that
                    // AuthorizationSet applies.
                    Store(call).SetActiveAuthorizationSet(call.Instance()->Get("Name").GetString(),
                                                          call.UInt32("AuthorizationSet"));
                })
        .Method("GetGlobalSecurity",
                [](MethodCall& call) { WriteRules(call, Store(call).GetRules({}, AuthorizationSet(call))); })
        .Method("SetGlobalSecurity", [](MethodCall& call) {
            // Global rules use an empty location and skip the master and slave handling of
            // SetSecurity.
            Store(call).SetRules({}, AuthorizationSet(call), ReadRules(call));
        });
}

} // namespace provider
