// Hostile names and paths at every entry point of repositories, entries, hooks, users, groups
// and access rules: each is refused with a clear error and changes nothing.

#include "platform/wmi/error.h"
#include "platform/wmi/object_path.h"
#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "provider/svn/names.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::CallFailure;
using wmi::Object;
using wmi::Value;

// Runs a command through the shell with stderr merged into stdout and returns all output; the exit
// status is dropped and a failed popen gives empty text, so callers compare output only.
std::string Shell(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return text;
    std::array<char, 4096> buffer;
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), count);
    ::pclose(pipe);
    return text;
}

// Reads a whole file as bytes; a missing file reads as empty text, so a snapshot still compares
// whether or not the file exists.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ObjectPath builds the key from the value instead of concatenating it, so hostile text reaches
// the provider as a key value or is refused while the path is built (the wmi::Error case below).
std::string InstancePath(const std::string& cls, const std::string& key, const std::string& value) {
    return wmi::ObjectPath().SetClass(cls).AddStringKey(key, value).GetRelativeText();
}

// Everything a refused call could have touched.
struct Snapshot {
    // Root and repositories listings, svnlook youngest of victim, the htpasswd and authz files and
    // victim's pre-commit hook.
    std::vector<std::string> rootFolder, repositories;
    std::string youngest, htpasswd, authz, hook;
    // The defaulted comparison checks every field in turn, so any one changed field makes two
    // snapshots differ.
    bool operator==(const Snapshot&) const = default;
};

// Fixture with its own provider in test mode over a fresh temporary root; root_ is the provider's
// root folder, holding conf/htpasswd and conf/authz, and repositories_ the folder of repositories
// beneath it.
class HostileNames : public testing::Test {
protected:
    HostileNames() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
        root_ = options.root;
        repositories_ = provider::Layout(options.root).repositories;
    }

    Object In(const std::string& cls, const std::string& method,
              const std::vector<std::pair<std::string, Value>>& values = {}) {
        Object in = services_->GetClass(cls)->GetMethod(method).SpawnInParameters();
        for (const auto& [name, value] : values) in.Put(name, value);
        return in;
    }
    void Exec(const std::string& path, const std::string& method, const std::vector<std::pair<std::string, Value>>& values) {
        // The class is the text before the first dot: "Tessaro_Repository" has no dot and is kept
        // whole, while an instance path yields its class name, which always comes before any dot
        // in the key.
        const std::string cls = path.substr(0, path.find('.'));
        services_->ExecMethod(path, method, In(cls, method, values), {});
    }
    void ExecAsync(const std::string& method, const std::vector<std::pair<std::string, Value>>& values) {
        // One fixed activity id serves every call; the wait before returning means no two
        // activities with this id run at once.
        auto call = services_->ExecMethodAsync("Tessaro_Repository", method, In("Tessaro_Repository", method, values),
                                               {{"ActivityId", "{9E8D7C6B-3333-4C5D-8E6F-000000000001}"}});
        if (!call->Wait(std::chrono::seconds(30))) throw std::runtime_error(method + " did not end");
        call->Result();
    }
    // Builds a permission entry granting level 2 to a named user; with a hostile name it carries
    // the text into SetSecurity and SetGlobalSecurity.
    Object UserAccount(const std::string& name) {
        Object account = services_->GetClass("Tessaro_User")->SpawnInstance();
        account.Put("Name", Value::String(name));
        Object entry = services_->GetClass("Tessaro_PermissionEntry")->SpawnInstance();
        entry.Put("Account", Value::EmbeddedObject(account));
        entry.Put("AccessLevel", Value::UInt32(2));
        return entry;
    }
    static std::vector<std::string> Entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Fields are given in the order Snapshot declares them; victim's path is single-quoted for the
    // shell.
    Snapshot Take() {
        return {Entries(root_), Entries(repositories_), Shell("svnlook youngest '" + (repositories_ / "victim").string() + "'"),
                ReadFile(root_ / "conf" / "htpasswd"), ReadFile(root_ / "conf" / "authz"),
                ReadFile(repositories_ / "victim" / "hooks" / "pre-commit")};
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
    fs::path root_, repositories_;
};

TEST_F(HostileNames, AreRefusedAtEveryEntryPointWithoutEffect) {
    // Setup gives every entry point something real to hit: victim with a hook, user alice, group
    // devs, and a dump of victim in root/drive_c, which the provider addresses as C:\v.dump.
    Exec("Tessaro_Repository", "Create", {{"Name", Value::String("victim")}});
    Exec("Tessaro_Repository.Name=\"victim\"", "SetHook", {{"Kind", Value::UInt32(4)}, {"Hook", Value::String("#!/bin/sh\n")}});
    Exec("Tessaro_User", "Create", {{"Name", Value::String("alice")}, {"Password", Value::String("pw")}});
    Exec("Tessaro_Group", "Create", {{"Name", Value::String("devs")}, {"Members", Value::StringArray({})}});
    Shell("svnadmin dump -q '" + (repositories_ / "victim").string() + "' > '" + (root_ / "drive_c" / "v.dump").string() + "'");
    const std::string victim = "Tessaro_Repository.Name=\"victim\"";

    // PathKey: a path inside a repository given as a key of an instance path.
    enum class Takes { Name, Path, InstanceKey, PathKey };
    // Each entry point passes the hostile text to exactly one call, in the role named by takes.
    const struct {
        const char* what;
        Takes takes;
        std::function<void(const std::string&)> call;
    } entryPoints[] = {
        {"Repository.Create", Takes::Name, [&](const std::string& x) { Exec("Tessaro_Repository", "Create", {{"Name", Value::String(x)}}); }},
        {"Repository.CreateHalyxMaster", Takes::Name,
         [&](const std::string& x) { Exec("Tessaro_Repository", "CreateHalyxMaster", {{"Name", Value::String(x)}}); }},
        {"Repository.Delete", Takes::Name, [&](const std::string& x) { ExecAsync("Delete", {{"Name", Value::String(x)}}); }},
        {"Repository.Rename to", Takes::Name,
         [&](const std::string& x) {
             Exec("Tessaro_Repository", "Rename", {{"OldName", Value::String("victim")}, {"NewName", Value::String(x)}});
         }},
        {"Repository.Rename from", Takes::Name,
         [&](const std::string& x) {
             Exec("Tessaro_Repository", "Rename", {{"OldName", Value::String(x)}, {"NewName", Value::String("fresh")}});
         }},
        {"Repository.ImportRepository", Takes::Name,
         [&](const std::string& x) {
             ExecAsync("ImportRepository", {{"Name", Value::String(x)}, {"ImportPath", Value::String("C:\\v.dump")},
                                            {"ImportMode", Value::UInt32(1)}});
         }},
        {"Repository.ImportHalyxMaster", Takes::Name,
         [&](const std::string& x) {
             ExecAsync("ImportHalyxMaster", {{"Name", Value::String(x)},
                                             {"ImportPath", Value::String("C:\\Repositories\\victim")}});
         }},
        {"Repository instance", Takes::InstanceKey,
         [&](const std::string& x) { services_->GetInstance(InstancePath("Tessaro_Repository", "Name", x)); }},
        {"Repository.SetHook on", Takes::InstanceKey,
         [&](const std::string& x) {
             Exec(InstancePath("Tessaro_Repository", "Name", x), "SetHook",
                  {{"Kind", Value::UInt32(4)}, {"Hook", Value::String("#!/bin/sh\nexit 1\n")}});
         }},
        {"Repository.DeleteHook on", Takes::InstanceKey,
         [&](const std::string& x) { Exec(InstancePath("Tessaro_Repository", "Name", x), "DeleteHook", {{"Kind", Value::UInt32(4)}}); }},
        {"Repository.CreateFolders", Takes::Path,
         [&](const std::string& x) {
             Exec(victim, "CreateFolders", {{"Folders", Value::StringArray({x})}, {"Message", Value::String("m")}});
         }},
        {"Repository.DeleteFolders", Takes::Path,
         [&](const std::string& x) {
             Exec(victim, "DeleteFolders", {{"Folders", Value::StringArray({x})}, {"Message", Value::String("m")}});
         }},
        {"Repository.GetChildren", Takes::Path, [&](const std::string& x) { Exec(victim, "GetChildren", {{"Path", Value::String(x)}}); }},
        {"Repository.SetSecurity", Takes::Path,
         [&](const std::string& x) {
             Exec(victim, "SetSecurity", {{"Path", Value::String(x)}, {"Permissions", Value::ObjectArray({UserAccount("alice")})}});
         }},
        {"Repository.GetSecurity", Takes::Path, [&](const std::string& x) { Exec(victim, "GetSecurity", {{"Path", Value::String(x)}}); }},
        {"Entry instance", Takes::PathKey,
         [&](const std::string& x) {
             services_->GetInstance(wmi::ObjectPath()
                                        .SetClass("Tessaro_RepositoryEntry")
                                        .AddStringKey("RepositoryName", "victim")
                                        .AddStringKey("Path", x)
                                        .GetRelativeText());
         }},
        {"Entry instance repository", Takes::InstanceKey,
         [&](const std::string& x) {
             services_->GetInstance(wmi::ObjectPath()
                                        .SetClass("Tessaro_RepositoryEntry")
                                        .AddStringKey("RepositoryName", x)
                                        .AddStringKey("Path", "/")
                                        .GetRelativeText());
         }},
        {"User.Create", Takes::Name,
         [&](const std::string& x) { Exec("Tessaro_User", "Create", {{"Name", Value::String(x)}, {"Password", Value::String("pw")}}); }},
        {"User.Delete", Takes::Name, [&](const std::string& x) { Exec("Tessaro_User", "Delete", {{"Name", Value::String(x)}}); }},
        {"User.SetPassword on", Takes::InstanceKey,
         [&](const std::string& x) { Exec(InstancePath("Tessaro_User", "Name", x), "SetPassword", {{"Password", Value::String("new")}}); }},
        {"Group.Create", Takes::Name,
         [&](const std::string& x) { Exec("Tessaro_Group", "Create", {{"Name", Value::String(x)}, {"Members", Value::StringArray({})}}); }},
        {"Group.Delete", Takes::Name, [&](const std::string& x) { Exec("Tessaro_Group", "Delete", {{"Name", Value::String(x)}}); }},
        {"Group.SetMembers member", Takes::Name,
         [&](const std::string& x) {
             Exec("Tessaro_Group.Name=\"devs\"", "SetMembers",
                  {{"Members", Value::StringArray({"Tessaro_User.Name=\"" + x + "\""})}});
         }},
        {"Group.SetMembers on", Takes::InstanceKey,
         [&](const std::string& x) { Exec(InstancePath("Tessaro_Group", "Name", x), "SetMembers", {{"Members", Value::StringArray({})}}); }},
        {"SetGlobalSecurity user", Takes::Name,
         [&](const std::string& x) {
             Exec("Tessaro_Repository", "SetGlobalSecurity", {{"Permissions", Value::ObjectArray({UserAccount(x)})}});
         }},
    };
    // A parent reference, forward and back slashes, a control character, a newline, the empty
    // string and a 10000-character name.
    const std::string hostile[] = {"..", "a/b", "a\\b", "x\x01y", "a\nb", "", std::string(10000, 'n')};

    // Taken once; every refused call below must leave all of it untouched.
    const Snapshot before = Take();
    for (const auto& entryPoint : entryPoints) {
        for (const std::string& text : hostile) {
            // "a/b" and "" are well-formed paths inside a repository (a nested folder, the root).
            const bool isPath = entryPoint.takes == Takes::Path || entryPoint.takes == Takes::PathKey;
            // Keys are looked up rather than validated as parameters, so they are judged by a
            // different rule below.
            const bool isKey = entryPoint.takes == Takes::InstanceKey || entryPoint.takes == Takes::PathKey;
            if (isPath && (text == "a/b" || text.empty())) continue;
            // The text is cut to 12 characters so the 10000-character name does not flood failure
            // messages.
            const std::string label = std::string(entryPoint.what) + " '" + text.substr(0, 12) + "'";
            try {
                entryPoint.call(text);
                // Reaching here means the call returned normally, which counts as a failure for
                // every hostile text.
                ADD_FAILURE() << label << " accepted";
            } catch (const CallFailure& failure) {
                if (isKey) {
                    // A hostile key can only fail to name an instance: not found or an invalid
                    // object path, with no error object required.
                    EXPECT_TRUE(failure.Code() == WBEM_E_NOT_FOUND || failure.Code() == WBEM_E_INVALID_OBJECT_PATH)
                        << label << std::hex << " 0x" << failure.Code();
                    continue;
                }
                // Parameter refusals must come as WBEM_E_INVALID_PARAMETER with an error object
                // whose description is not empty.
                EXPECT_EQ(failure.Code(), WBEM_E_INVALID_PARAMETER) << label;
                ASSERT_TRUE(failure.ErrorObject()) << label;
                EXPECT_FALSE(failure.ErrorObject()->Get("Description").GetString().empty()) << label;
            } catch (const wmi::Error& error) {
                // Object paths cannot even carry control characters: refused before sending.
                EXPECT_TRUE(isKey) << label << ": " << error.what();
                // Reached when the path is refused while being built, before any call is made.
                EXPECT_TRUE(error.Code() == WBEM_E_INVALID_OBJECT_PATH || error.Code() == WBEM_E_INVALID_PARAMETER)
                    << label;
            }
        }
    }
    // After all refused calls nothing changed, and victim is still the only repository.
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(before.repositories, (std::vector<std::string>{"victim"}));
}

// New repositories follow the console's rule (and the folder checks); existing folders are still
// addressed by the looser one.
TEST(RepositoryNames, NewNamesFollowTheConsoleRule) {
    using provider::svn::CheckNewRepositoryName;
    using provider::svn::kNewRepositoryNameRule;
    // Names that break the general rule get this whole text back; an empty answer means the name
    // is accepted.
    const std::string rule(kNewRepositoryNameRule);
    const struct {
        std::string name, answer;
    } cases[] = {
        {"Repo-1_x.y", ""},
        {"a..b", ""},
        {"\xC3\x86r\xC3\xB8", ""},          // non-ASCII letters
        {"\xE6\x97\xA5\xE6\x9C\xAC", ""},   // CJK
        {"Cafe\xCC\x81", ""},               // a combining accent
        {"\xD9\xA3", ""},                   // an Arabic-Indic digit
        {"\xE0\xA4\x95\xE0\xA4\xBF", ""},   // a Devanagari letter and vowel sign
        {"", rule},
        {"a[b", rule},
        {"team[1]", rule},
        {"a]b", rule},
        {"a b", rule},
        {" a", rule},
        {".repo", rule},
        {"repo.", rule},
        {"a:b", rule},
        {"a/b", rule},
        {"..", rule},
        {"a=b", rule},
        {"a\tb", rule},
        {"a\xC2\xA0" "b", rule},            // a no-break space
        {"a\xE2\x80\x8B", rule},            // a zero-width space
        {"a\xE2\x80\xAE" "b", rule},        // a right-to-left override
        {"\xE2\x82\xAC", rule},             // a currency sign
        {"\xC3", rule},                     // truncated UTF-8
        {"\xC0\xAF", rule},                 // an overlong slash
        {"-repo", "The repository name must not start with '.' or '-'."},
        {"com1.txt", "The repository name is a reserved device name."},
        {std::string(201, 'n'), "The repository name is longer than 200 characters."},
    };
    // Names are cut to 20 bytes in failure messages.
    for (const auto& c : cases) EXPECT_EQ(CheckNewRepositoryName(c.name), c.answer) << c.name.substr(0, 20);
    // The looser check still accepts brackets, spaces and '=' so that existing folders with such
    // names stay addressable, though new names may not use them.
    for (const char* existing : {"a[b", "a b", "a]b", "a=b"}) {
        EXPECT_EQ(provider::svn::CheckRepositoryName(existing), "") << existing;
    }
}

TEST_F(HostileNames, NewRepositoriesAreNamedByTheConsoleRule) {
    Exec("Tessaro_Repository", "Create", {{"Name", Value::String("victim")}});
    // Every way a new repository name comes into being: create, create as master, rename, and both
    // kinds of import.
    const std::function<void(const std::string&)> makers[] = {
        [&](const std::string& x) { Exec("Tessaro_Repository", "Create", {{"Name", Value::String(x)}}); },
        [&](const std::string& x) { Exec("Tessaro_Repository", "CreateHalyxMaster", {{"Name", Value::String(x)}}); },
        [&](const std::string& x) {
            Exec("Tessaro_Repository", "Rename", {{"OldName", Value::String("victim")}, {"NewName", Value::String(x)}});
        },
        [&](const std::string& x) {
            Exec("Tessaro_Repository", "ImportRepository",
                 {{"Name", Value::String(x)}, {"ImportPath", Value::String("C:\\Repositories\\victim")}});
        },
        [&](const std::string& x) {
            Exec("Tessaro_Repository", "ImportHalyxMaster",
                 {{"Name", Value::String(x)}, {"ImportPath", Value::String("C:\\Repositories\\victim")}});
        },
    };
    const Snapshot before = Take();
    for (const auto& make : makers) {
        // Names the looser check accepts but the rule for new names refuses.
        for (const char* name : {"a[b", "team[1]"}) {
            try {
                make(name);
                ADD_FAILURE() << name << " accepted";
            } catch (const CallFailure& failure) {
                EXPECT_EQ(failure.Code(), WBEM_E_INVALID_PARAMETER) << name;
                ASSERT_TRUE(failure.ErrorObject()) << name;
                // The description is exactly the rule text, not a generic message.
                EXPECT_EQ(failure.ErrorObject()->Get("Description").GetString(), provider::svn::kNewRepositoryNameRule)
                    << name;
            }
        }
    }
    EXPECT_EQ(Take(), before);

    // Non-ASCII letters and a combining accent pass the rule and are created.
    const std::vector<std::string> valid = {"Cafe\xCC\x81", "Repo-1_x.y", "\xC3\x86r\xC3\xB8"};
    for (const auto& name : valid) Exec("Tessaro_Repository", "Create", {{"Name", Value::String(name)}});
    std::vector<std::string> listed;
    for (const auto& repository : services_->EnumerateInstances("Tessaro_Repository")) {
        listed.push_back(repository.Get("Name").GetString());
    }
    // The expected list is in byte order, 'C' before 'R' before 'v' before the multi-byte UTF-8
    // name, and the enumeration must return the names in that order.
    EXPECT_EQ(listed, (std::vector<std::string>{"Cafe\xCC\x81", "Repo-1_x.y", "victim", "\xC3\x86r\xC3\xB8"}));
}

} // namespace
} // namespace provider_test
