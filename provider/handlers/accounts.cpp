// Tessaro_User and Tessaro_Group: the server's own accounts, kept by the account store.

#include "provider/auth/account_store.h"
#include "provider/core/log.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"

#include "platform/wmi/object_path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace provider {

namespace {

// Compares byte by byte after std::tolower, with the bytes taken as unsigned char so that
// non-ASCII bytes never reach tolower as negative values; a length difference ends the check at
// once.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// A new store is built for every request, from the context's database and the conf folder under
// the layout root, so nothing read by one call carries over into the next.
auth::AccountStore Store(const Request& request) {
    return auth::AccountStore(request.Context().Db(), auth::ConfFolder(request.Context().Layout().root));
}

// Only Name is filled in; the instance carries no other property.
Object NamedInstance(const Request& request, std::string_view className, const std::string& name) {
    Object object = request.Spawn(className);
    object.Put("Name", Value::String(name));
    return object;
}

// Member paths: Tessaro_User.Name="..." or Tessaro_Group.Name="...".
std::vector<auth::Member> ParseMembers(const std::vector<std::string>& paths) {
    // Members keep the order of the paths, and duplicates are passed on as given; whether each
    // account exists is left to the store.
    std::vector<auth::Member> members;
    for (const auto& text : paths) {
        platform::wmi::ObjectPath path;
        try {
            path = platform::wmi::ObjectPath::Parse(text);
        } catch (const std::exception&) {
            // A path that cannot be parsed is reported with its own text, in place of the parser's
            // exception.
            throw ProviderError::InvalidParameter("Members", "'" + text + "' is not an object path.");
        }
        // The key is looked up before the class is checked; for any other class it is set back to
        // null, so a wrong class and a missing Name key end in the same error.
        const auto* key = path.FindKey("Name");
        auth::Member member;
        if (EqualsIgnoreCase(path.ClassName(), "Tessaro_User")) member.kind = auth::MemberKind::User;
        else if (EqualsIgnoreCase(path.ClassName(), "Tessaro_Group")) member.kind = auth::MemberKind::Group;
        else key = nullptr;
        // The path must hold exactly one key: Tessaro_User.Name="ann",Extra="x" holds two and is
        // refused, even though Name is there.
        if (!key || path.Keys().size() != 1) {
            throw ProviderError::InvalidParameter("Members", "'" + text + "' names neither a user nor a group.");
        }
        // The name is the key value as written in the path.
        member.name = key->value;
        members.push_back(std::move(member));
    }
    return members;
}

} // namespace

void RegisterAccounts(Registrar& registrar) {
    // The web server expects both files from the start, before any account exists. They are
    // written again at every start: a provider killed after renaming them into place but before
    // its commit left files of a change the database never kept. Inside a transaction, so that
    // no change of another provider process on the root comes between reading and renaming.
    auth::AccountStore store(registrar.Context().Db(), auth::ConfFolder(registrar.Context().Layout().root));
    try {
        store.Update([] {});
    } catch (const ProviderError& error) {
        registrar.Context().Logger().Write(error.Description() + " " + error.Details());
    }

    HandlerTable& tessaro = registrar.Tessaro();
    tessaro.Class("Tessaro_User")
        .Get([](Request& request, const Object& keys) -> std::optional<Object> {
            // The instance gets the name FindUser returns rather than the key as sent; an empty
            // result means there is no such user.
            const std::string name = Store(request).FindUser(keys.Get("Name").GetString());
            if (name.empty()) return std::nullopt;
            return NamedInstance(request, "Tessaro_User", name);
        })
        .Enumerate([](Request& request) {
            std::vector<Object> users;
            for (const auto& name : Store(request).Users()) users.push_back(NamedInstance(request, "Tessaro_User", name));
            return users;
        })
        .Method("Create", [](MethodCall& call) { Store(call).CreateUser(call.String("Name"), call.String("Password")); })
        .Method("Delete", [](MethodCall& call) { Store(call).DeleteUser(call.String("Name")); })
        .Method("SetPassword", [](MethodCall& call) {
            // SetPassword is called on an instance: the account is the instance's Name, not a
            // parameter.
            Store(call).SetPassword(call.Instance()->Get("Name").GetString(), call.String("Password"));
        });

    tessaro.Class("Tessaro_Group")
        .Get([](Request& request, const Object& keys) -> std::optional<Object> {
            const std::string name = Store(request).FindGroup(keys.Get("Name").GetString());
            if (name.empty()) return std::nullopt;
            return NamedInstance(request, "Tessaro_Group", name);
        })
        .Enumerate([](Request& request) {
            std::vector<Object> groups;
            for (const auto& name : Store(request).Groups()) {
                groups.push_back(NamedInstance(request, "Tessaro_Group", name));
            }
            return groups;
        })
        .Method("Create",
                [](MethodCall& call) {
                    // When Members is absent, the group is created with an empty member list;
                    // every path given must name a user or a group, or the whole call fails before
                    // the store is touched.
                    Store(call).CreateGroup(call.String("Name"),
                                            ParseMembers(call.OptionalStringArray("Members").value_or(
                                                std::vector<std::string>{})));
                })
        .Method("Delete", [](MethodCall& call) { Store(call).DeleteGroup(call.String("Name")); })
        .Method("GetMembers",
                [](MethodCall& call) {
                    std::vector<Object> members;
                    // Each member comes back as an instance of its own class: a group member as
                    // Tessaro_Group, any other kind as Tessaro_User.
                    for (const auto& member : Store(call).GetMembers(call.Instance()->Get("Name").GetString())) {
                        members.push_back(NamedInstance(
                            call, member.kind == auth::MemberKind::Group ? "Tessaro_Group" : "Tessaro_User", member.name));
                    }
                    // A group without members yields an empty array rather than NULL.
                    call.SetOut("Members", Value::ObjectArray(std::move(members)));
                })
        .Method("SetMembers", [](MethodCall& call) {
            // An absent Members parameter passes an empty list to SetMembers, the same as an empty
            // array.
            Store(call).SetMembers(call.Instance()->Get("Name").GetString(),
                                   ParseMembers(call.OptionalStringArray("Members").value_or(std::vector<std::string>{})));
        });
}

} // namespace provider
