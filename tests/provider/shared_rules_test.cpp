// The shared permissions of a master reach its slaves through revision 0, and a slave is
// read-only for the web server's account.

#include "provider/core/database.h"
#include "provider/core/folder_handle.h"
#include "provider/replication/shared_rules.h"
#include "provider/svn/repository.h"
#include "provider/svn/revision_properties.h"
#include "provider/web/web_access.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
using provider::auth::AccessRule;
using provider::auth::AccountKind;
using provider::auth::AccountStore;
namespace replication = provider::replication;

// Pairs a provider database opened at folder/provider.db with an account store that writes under
// folder/conf; each test makes one per simulated server so that master and slave keep separate
// accounts and rules.
struct Server {
    explicit Server(const fs::path& folder)
        : db(provider::Database::Open(folder / "provider.db", true)), store(*db, folder / "conf") {}
    // Declared before store on purpose: members are built in declaration order, and store's
    // initializer dereferences db, so swapping the two would hand it a null pointer.
    std::unique_ptr<provider::Database> db;
    AccountStore store;
};

// Only rule set 1 is shared. The master's set-1 rules at / and /trunk travel through the
// repository, and the slave's own set 2 and its /old rules show which local rules adoption keeps
// or replaces.
TEST(SharedRules, TravelFromMasterToSlave) {
    testing_support::TempDir temp;
    const fs::path repository = temp.path() / "proj";
    provider::svn::CreateRepository(repository);
    fs::create_directories(temp.path() / "master");
    fs::create_directories(temp.path() / "slave");
    Server master(temp.path() / "master");
    Server slave(temp.path() / "slave");

    master.store.CreateUser("alice", "pw");
    master.store.CreateGroup("devs", {});
    master.store.SetRules({"proj", "/"}, 1, {{{AccountKind::User, "alice"}, 2}, {{AccountKind::Everyone, ""}, 0}});
    master.store.SetRules({"proj", "/trunk"}, 1, {{{AccountKind::Group, "devs"}, 1}});
    // Set 2 is not published, so /local must stay absent on the slave even though the same user
    // holds it.
    master.store.SetRules({"proj", "/local"}, 2, {{{AccountKind::User, "alice"}, 1}});  // not shared
    replication::PublishSharedRules(master.store, "proj", repository, std::nullopt);

    // Adoption must match the master's alice to this ALICE regardless of case, while devs, which
    // has no group here, must be reported rather than silently dropped.
    slave.store.CreateUser("ALICE", "pw");  // same account, its own spelling; no group devs
    slave.store.CreateUser("carol", "pw");
    slave.store.SetRules({"proj", "/"}, 2, {{{AccountKind::User, "carol"}, 2}});  // the slave's own set
    slave.store.SetRules({"proj", "/old"}, 1, {{{AccountKind::User, "carol"}, 1}});
    // Returns one text per account that could not be matched on the slave; the whole rule at
    // /trunk falls away with it.
    const auto missing = replication::AdoptSharedRules(slave.store, "proj", repository);

    EXPECT_EQ(missing, std::vector<std::string>{"group 'devs' at /trunk"});
    EXPECT_EQ(slave.store.GetRules({"proj", "/"}, 1),
              (std::vector<AccessRule>{{{AccountKind::User, "ALICE"}, 2}, {{AccountKind::Everyone, ""}, 0}}));
    // The slave's set-1 rule at /old is gone although the master never named /old, while set 2 at
    // / survives (checked below).
    EXPECT_TRUE(slave.store.GetRules({"proj", "/old"}, 1).empty());
    EXPECT_TRUE(slave.store.GetRules({"proj", "/trunk"}, 1).empty());
    EXPECT_TRUE(slave.store.GetRules({"proj", "/local"}, 1).empty());
    EXPECT_EQ(slave.store.GetRules({"proj", "/"}, 2).size(), 1u);
    // Checks the authz file the slave's store wrote: level 2 for ALICE at the root must come out
    // as read-write.
    EXPECT_EQ(Shell("svnauthz accessof " + Quote((temp.path() / "slave" / "conf" / "authz").string()) +
                    " --username ALICE --repository proj --path /")
                  .text,
              "rw\n");

    // Publishing an empty list for / must clear what the slave adopted earlier, not leave the old
    // rules in place.
    master.store.SetRules({"proj", "/"}, 1, {});
    replication::PublishSharedRules(master.store, "proj", repository, std::nullopt);
    replication::AdoptSharedRules(slave.store, "proj", repository);
    EXPECT_TRUE(slave.store.GetRules({"proj", "/"}, 1).empty());
    EXPECT_EQ(slave.store.GetRules({"proj", "/"}, 2).size(), 1u);
}

TEST(SharedRules, MalformedTextsAreRefused) {
    // Refused in turn: empty, not JSON, an array, version 2, no paths, a path without a leading
    // slash, level 3, an unknown kind and a numeric name.
    for (const char* text : {"", "not json", "[]", R"({"version":2,"paths":{}})", R"({"version":1})",
                             R"({"version":1,"paths":{"trunk":[]}})",
                             R"({"version":1,"paths":{"/":[{"kind":"user","name":"a","level":3}]}})",
                             R"({"version":1,"paths":{"/":[{"kind":"robot","name":"a","level":1}]}})",
                             R"({"version":1,"paths":{"/":[{"kind":"user","name":7,"level":1}]}})"}) {
        EXPECT_FALSE(replication::DecodeSharedRules(text)) << text;
    }
    const replication::SharedRules rules = {{"/", {{{AccountKind::WindowsAccount, "S-1-22-1-1000"}, 1}}}};
    // A well-formed text must decode back to exactly the rules that produced it.
    EXPECT_EQ(replication::DecodeSharedRules(replication::EncodeSharedRules(rules)), rules);
}

// Root only: the web server's account is a real account here.
TEST(SharedRules, ASlaveIsReadOnlyForTheWebServerWhileAMasterPublishesThroughIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out repositories for the web server's account";
    const auto account = provider::WorkerAccount();
    if (!account) GTEST_SKIP() << "no account for the web server's workers";
    testing_support::TempDir temp;
    // Others may traverse the folder but not list it, so the worker account can reach the
    // repositories below only by their paths.
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path master = temp.path() / "master";
    const fs::path slave = temp.path() / "slave";
    provider::svn::CreateRepository(master);
    provider::svn::CreateRepository(slave);
    provider::svn::WriteRole(master, provider::svn::Role::Master);
    // The slave role is written as raw text, naming its master server.
    std::ofstream(provider::svn::RoleFile(slave)) << "slave\nmaster-server=m\n";
    for (const fs::path& folder : {master, slave}) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        provider::ApplyServingLayout(*account, fd);
        ::close(fd);
    }
    // Runs each command as the worker account with no supplementary groups, so only the
    // permissions the serving layout gave that account apply.
    const std::string as = "setpriv --reuid=" + std::to_string(account->uid) + " --regid=" +
                           std::to_string(account->gid) + " --clear-groups ";
    EXPECT_EQ(Shell(as + "touch " + Quote((master / "db" / "probe").string())).status, 0);
    EXPECT_NE(Shell(as + "touch " + Quote((slave / "db" / "probe").string())).status, 0);
    EXPECT_NE(Shell(as + "touch " + Quote((slave / "locks" / "db.lock").string())).status, 0);

    Server server(temp.path());
    server.store.SetRules({"master", "/"}, 1, {{{AccountKind::Everyone, ""}, 1}});
    // Publishing goes through the worker account's identity, and the shared rules must still land
    // on revision 0 of the master.
    replication::PublishSharedRules(server.store, "master", master,
                                    provider::AccountIdentity{account->uid, account->gid});
    EXPECT_TRUE(provider::svn::GetRevisionProperty(master, 0, replication::kSharedRulesProperty));
}

} // namespace
} // namespace provider_test
