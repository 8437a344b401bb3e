// Tessaro_AcmeDirectory: the ACME directories the server may obtain its certificate from.

#include "provider/acme/acme_directories.h"
#include "provider/handlers/handlers.h"

namespace provider {

namespace {

Object DirectoryObject(const Request& request, const AcmeDirectory& directory) {
    Object object = request.Spawn("Tessaro_AcmeDirectory");
    object.Put("Name", Value::String(directory.name));
    object.Put("URL", Value::String(directory.url));
    // Server is not stored; it is derived from the URL each time an instance is built.
    object.Put("Server", Value::String(AcmeDirectoryServer(directory.url)));
    object.Put("Description", Value::String(directory.description));
    object.Put("IsDefault", Value::Boolean(directory.isDefault));
    object.Put("BuiltIn", Value::Boolean(directory.builtIn));
    return object;
}

// A new store on the context's database for every request.
AcmeDirectoryStore Store(const Request& request) { return AcmeDirectoryStore(request.Context().Db()); }

} // namespace

void RegisterAcmeDirectories(Registrar& registrar) {
    registrar.Tessaro()
        .Class("Tessaro_AcmeDirectory")
        .Get([](Request& request, const Object& keys) -> std::optional<Object> {
            const std::string name = keys.Get("Name").GetString();
            // Get reads the whole list and matches the name exactly, case included; the first
            // match wins.
            for (const auto& directory : Store(request).List()) {
                if (directory.name == name) return DirectoryObject(request, directory);
            }
            return std::nullopt;
        })
        .Enumerate([](Request& request) {
            std::vector<Object> objects;
            for (const auto& directory : Store(request).List()) objects.push_back(DirectoryObject(request, directory));
            return objects;
        })
        .Method("Add",
                [](MethodCall& call) {
                    // Description defaults to empty text and MakeDefault to false.
                    Store(call).Add(call.String("Name"), call.String("URL"), call.OptionalString("Description").value_or(""),
                                    call.OptionalBool("MakeDefault").value_or(false));
                })
        .Method("Remove", [](MethodCall& call) {
            // The name comes from the object path's Name key; a path without one passes an empty
            // name, and the store decides what that does.
            const auto* key = call.Path().FindKey("Name");
            Store(call).Remove(key ? key->value : std::string());
        });
}

} // namespace provider
