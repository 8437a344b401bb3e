// Two consoles changing one server at once: two connections to one daemon, each on its own
// thread, make a seeded random mix of changes (users, groups with members, rules on the same
// locations, repositories made, given rules and renamed). Afterwards nothing either made is
// lost, the rules of every shared location are the last ones a client set there, and the
// account files agree with the database and pass svnauthz.
//
// 100 changes per client; TESSARO_TWO_CLIENTS_LONG=1 makes 1,000.

#include "crash_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <random>
#include <set>

namespace crash_test {
namespace {

using wmi::Object;
using wmi::Value;
using Clock = std::chrono::steady_clock;

// The locations both clients set rules on: server-wide, and paths of one shared repository.
const std::vector<std::optional<std::string>> kSharedPaths = {std::nullopt, "/", "/trunk", "/trunk/src"};

// One client's write to a shared location: the rules as "name=level" text and the times around the
// call, used to decide which of two writes should win.
struct Write {
    std::vector<std::string> rules;  // "name=level"
    // `ended` orders two writes; comparing one write's `ended` with the other's `started` shows
    // whether they overlapped.
    Clock::time_point started, ended;
};

// What one client made, as it expects to find it.
struct Client {
    // Every name the client makes begins with this prefix, "a-" or "b-", which is how Names
    // separates the two clients' objects.
    std::string prefix;
    std::set<std::string> users;
    std::map<std::string, std::set<std::string>> groups;           // group -> its users
    std::map<std::string, std::vector<std::string>> repositories;  // repository -> rules at "/"
    // The key is an index into kSharedPaths, and only the client's latest write there is kept.
    std::map<std::size_t, Write> lastShared;                       // shared location -> last write
    // One counter serves all kinds, so names never repeat within a client; for example, "a-u1",
    // "a-g2", "a-r3".
    int counter = 0;
    // The number of completed changes; the error message reports changes + 1 as the one that
    // failed.
    int changes = 0;

    std::string Next(const char* kind) { return prefix + kind + std::to_string(++counter); }
};

template <typename Container>
auto Pick(std::mt19937& random, const Container& items) {
    auto it = items.begin();
    std::advance(it, std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random));
    return it;
}

std::string Member(const std::string& user) { return "Tessaro_User.Name=\"" + user + "\""; }

// Rules naming some of the client's own users and groups, sometimes Everyone.
std::vector<std::pair<Object, std::string>> RandomRules(wmi::Services& s, std::mt19937& random, const Client& client) {
    std::vector<std::pair<Object, std::string>> rules;
    std::uniform_int_distribution<std::uint32_t> level(0, 2);
    if (!client.users.empty()) {
        const std::string user = *Pick(random, client.users);
        const std::uint32_t l = level(random);
        rules.emplace_back(Entry(s, Account(s, "Tessaro_User", user), l), user + "=" + std::to_string(l));
    }
    if (!client.groups.empty() && random() % 2 == 0) {
        const std::string group = Pick(random, client.groups)->first;
        const std::uint32_t l = level(random);
        rules.emplace_back(Entry(s, Account(s, "Tessaro_Group", group), l), group + "=" + std::to_string(l));
    }
    if (random() % 3 == 0) {
        const std::uint32_t l = level(random);
        rules.emplace_back(Entry(s, s.GetClass("Tessaro_Everyone")->SpawnInstance(), l), "*=" + std::to_string(l));
    }
    return rules;
}

// One random change that is valid for what the client has made so far.
void Change(wmi::Services& s, std::mt19937& random, Client& client) {
    // The draw picks a band: below 15 creates a user, 15-21 deletes one, 22-31 creates a group,
    // 32-44 sets members, 45-49 deletes a group, 50-74 writes a shared location, 75-84 creates a
    // repository, 85-91 sets rules at "/", and the rest renames.
    const int choice = std::uniform_int_distribution<int>(0, 99)(random);
    // Users are created while the client has fewer than two, so a delete always leaves at least
    // one user for the group branches to pick.
    if (choice < 15 || client.users.size() < 2) {
        const std::string name = client.Next("u");
        Object in = In(s, "Tessaro_User", "Create");
        in.Put("Name", Value::String(name));
        in.Put("Password", Value::String("pw-" + name));
        s.ExecMethod("Tessaro_User", "Create", in, {});
        client.users.insert(name);
    } else if (choice < 22) {
        const std::string name = *Pick(random, client.users);
        Object in = In(s, "Tessaro_User", "Delete");
        in.Put("Name", Value::String(name));
        s.ExecMethod("Tessaro_User", "Delete", in, {});
        client.users.erase(name);
        // The expected state drops the deleted user from every group and from the "/" rules of the
        // client's repositories. Shared locations are filtered later by Surviving.
        for (auto& [group, members] : client.groups) members.erase(name);
        for (auto& [repository, rules] : client.repositories) {
            // Matching name + "=" keeps "a-u1" from removing a rule for "a-u12".
            std::erase_if(rules, [&](const std::string& rule) { return rule.starts_with(name + "="); });
        }
    } else if (choice < 32 || client.groups.empty()) {
        const std::string name = client.Next("g");
        const std::string member = *Pick(random, client.users);
        Object in = In(s, "Tessaro_Group", "Create");
        in.Put("Name", Value::String(name));
        in.Put("Members", Value::StringArray({Member(member)}));
        s.ExecMethod("Tessaro_Group", "Create", in, {});
        client.groups[name] = {member};
    } else if (choice < 45) {
        const std::string group = Pick(random, client.groups)->first;
        std::set<std::string> members;
        for (const auto& user : client.users) {
            // Each user joins with chance 1/2, so the new member set can be empty.
            if (random() % 2 == 0) members.insert(user);
        }
        Object in = In(s, "Tessaro_Group", "SetMembers");
        std::vector<std::string> paths;
        for (const auto& user : members) paths.push_back(Member(user));
        in.Put("Members", Value::StringArray(paths));
        s.ExecMethod("Tessaro_Group.Name=\"" + group + "\"", "SetMembers", in, {});
        client.groups[group] = members;
    } else if (choice < 50) {
        const std::string group = Pick(random, client.groups)->first;
        Object in = In(s, "Tessaro_Group", "Delete");
        in.Put("Name", Value::String(group));
        s.ExecMethod("Tessaro_Group", "Delete", in, {});
        client.groups.erase(group);
        for (auto& [repository, rules] : client.repositories) {
            std::erase_if(rules, [&](const std::string& rule) { return rule.starts_with(group + "="); });
        }
    } else if (choice < 75) {
        // Index 0 is the server-wide location; the others are paths in the repository "shared".
        const std::size_t location = std::uniform_int_distribution<std::size_t>(0, kSharedPaths.size() - 1)(random);
        const auto rules = RandomRules(s, random, client);
        std::vector<Object> entries;
        Write write;
        for (const auto& [entry, text] : rules) {
            entries.push_back(entry);
            write.rules.push_back(text);
        }
        const bool global = !kSharedPaths[location];
        Object in = In(s, "Tessaro_Repository", global ? "SetGlobalSecurity" : "SetSecurity");
        if (!global) in.Put("Path", Value::String(*kSharedPaths[location]));
        in.Put("Permissions", Value::ObjectArray(entries));
        // The times bracket only the method call, not the building of its input.
        write.started = Clock::now();
        if (global) s.ExecMethod("Tessaro_Repository", "SetGlobalSecurity", in, {});
        else s.ExecMethod(RepositoryPath("shared"), "SetSecurity", in, {});
        write.ended = Clock::now();
        client.lastShared[location] = write;
    } else if (choice < 85 || client.repositories.empty()) {
        const std::string name = client.Next("r");
        Object in = In(s, "Tessaro_Repository", "Create");
        in.Put("Name", Value::String(name));
        s.ExecMethod("Tessaro_Repository", "Create", in, {});
        // A new repository is expected to have no rules at "/".
        client.repositories[name] = {};
    } else if (choice < 92) {
        const std::string repository = Pick(random, client.repositories)->first;
        std::vector<Object> entries;
        std::vector<std::string> texts;
        for (const auto& [entry, text] : RandomRules(s, random, client)) {
            entries.push_back(entry);
            texts.push_back(text);
        }
        Object in = In(s, "Tessaro_Repository", "SetSecurity");
        in.Put("Path", Value::String("/"));
        in.Put("Permissions", Value::ObjectArray(entries));
        s.ExecMethod(RepositoryPath(repository), "SetSecurity", in, {});
        // Replaces the expected "/" rules, as SetSecurity replaces them on the server.
        client.repositories[repository] = texts;
    } else {
        const std::string from = Pick(random, client.repositories)->first;
        const std::string to = client.Next("r");
        Object in = In(s, "Tessaro_Repository", "Rename");
        in.Put("OldName", Value::String(from));
        in.Put("NewName", Value::String(to));
        s.ExecMethod("Tessaro_Repository", "Rename", in, {});
        // The expected rules move to the new name, which Next makes unique, so nothing is
        // overwritten.
        client.repositories[to] = client.repositories[from];
        client.repositories.erase(from);
    }
    ++client.changes;
}

// Returns only the names that start with `prefix`, so each client is compared with its own
// objects.
std::set<std::string> Names(wmi::Services& s, const std::string& cls, const std::string& prefix) {
    std::set<std::string> names;
    for (const Object& object : s.EnumerateInstances(cls)) {
        const std::string name = object.Get("Name").GetString();
        if (name.starts_with(prefix)) names.insert(name);
    }
    return names;
}

// A rule list without the entries of accounts that no longer exist (their deletion dropped them).
std::vector<std::string> Surviving(std::vector<std::string> rules, const std::set<std::string>& accounts) {
    std::erase_if(rules, [&](const std::string& rule) {
        const std::string name = rule.substr(0, rule.find('='));
        return name != "*" && !accounts.contains(name);
    });
    return rules;
}

TEST(TwoClients, MixedChangesAtOnceLoseNothing) {
    const bool longRun = LongRun("TESSARO_TWO_CLIENTS_LONG");
    const int changes = longRun ? 1000 : 100;
    CrashRoot root;
    ASSERT_TRUE(root.Start());
    {
        // The setup connection lives in this scope only and is released before the clients start.
        auto setup = root.Connect();
        Object in = In(*setup, "Tessaro_Repository", "Create");
        in.Put("Name", Value::String("shared"));
        setup->ExecMethod("Tessaro_Repository", "Create", in, {});
    }

    // Each thread writes only its own element; both are read after the joins.
    std::vector<Client> clients(2);
    std::vector<std::string> errors(2);
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < clients.size(); ++c) {
        clients[c].prefix = c == 0 ? "a-" : "b-";
        threads.emplace_back([&, c] {
            // A fixed seed per client. Each choice depends only on the generator and the client's
            // own record, so each client makes the same sequence of changes in every run.
            std::mt19937 random(20261213 + static_cast<unsigned>(c));
            try {
                auto services = root.Connect();  // a connection of its own
                // The first exception ends this client's changes, and the remaining ones are not
                // made.
                for (int k = 0; k < changes; ++k) Change(*services, random, clients[c]);
            } catch (const std::exception& error) {
                errors[c] = "client " + clients[c].prefix + " change " + std::to_string(clients[c].changes + 1) +
                            ": " + error.what();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << "[ figures  ] " << 2 * changes << " changes by two clients in " << seconds << " s\n";
    // An empty string means the client made all its changes without an exception.
    for (const auto& error : errors) EXPECT_EQ(error, "");

    auto s = root.Connect();
    std::set<std::string> accounts;
    for (const Client& client : clients) {
        SCOPED_TRACE("client " + client.prefix);
        // The server must hold exactly this client's expected users, no more and no fewer.
        EXPECT_EQ(Names(*s, "Tessaro_User", client.prefix), client.users);
        std::set<std::string> groups;
        for (const auto& [group, members] : client.groups) {
            groups.insert(group);
            std::set<std::string> found;
            const Object out = s->ExecMethod("Tessaro_Group.Name=\"" + group + "\"", "GetMembers", std::nullopt, {});
            for (const Object& member : out.Get("Members").GetObjectArray()) found.insert(member.Get("Name").GetString());
            EXPECT_EQ(found, members) << group;
        }
        EXPECT_EQ(Names(*s, "Tessaro_Group", client.prefix), groups);
        std::set<std::string> repositories;
        for (const auto& [repository, rules] : client.repositories) {
            repositories.insert(repository);
            EXPECT_EQ(Rules(*s, RepositoryPath(repository), "GetSecurity", "/"), rules) << repository;
        }
        EXPECT_EQ(Names(*s, "Tessaro_Repository", client.prefix), repositories);
        // Both clients' remaining users and groups feed Surviving below.
        accounts.insert(client.users.begin(), client.users.end());
        accounts.insert(groups.begin(), groups.end());
    }

    // A shared location holds the last write to it: the one of the two that ended later, and
    // certainly the later one when the other had ended before it began.
    for (std::size_t location = 0; location < kSharedPaths.size(); ++location) {
        SCOPED_TRACE("location " + kSharedPaths[location].value_or("server-wide"));
        const auto found = kSharedPaths[location] ? Rules(*s, RepositoryPath("shared"), "GetSecurity", kSharedPaths[location])
                                                  : Rules(*s, "Tessaro_Repository", "GetGlobalSecurity", std::nullopt);
        std::vector<const Write*> writes;
        for (const Client& client : clients) {
            if (const auto it = client.lastShared.find(location); it != client.lastShared.end()) writes.push_back(&it->second);
        }
        if (writes.empty()) continue;
        // Sorted so that writes.back() is the write that ended last.
        std::sort(writes.begin(), writes.end(), [](const Write* x, const Write* y) { return x->ended < y->ended; });
        const auto last = Surviving(writes.back()->rules, accounts);
        // The writes overlapped when the earlier-ended one ended at or after the other began. Then
        // either may have reached the server last, so both outcomes are accepted.
        if (writes.size() == 2 && writes[0]->ended >= writes[1]->started) {
            EXPECT_TRUE(found == last || found == Surviving(writes[0]->rules, accounts)) << testing::PrintToString(found);
        } else {
            // A single writer, or two writes that did not overlap: only the later one may remain.
            EXPECT_EQ(found, last);
        }
    }
    // The account files are checked against the database once both clients are done.
    for (const auto& problem : root.ServedStateProblems()) ADD_FAILURE() << problem;
    root.Kill();
}

} // namespace
} // namespace crash_test
