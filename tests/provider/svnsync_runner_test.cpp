// svnsync on a slave made as the provider makes one, against a master reached by a file:// URL
// (svnsync treats it like the master's replication URL): revisions and revision properties
// arrive intact, a killed run is finished by the next, and failures carry svnsync's words.

#include "provider/core/provider_error.h"
#include "provider/replication/revision_digest.h"
#include "provider/replication/slave_repository.h"
#include "provider/replication/svnsync_runner.h"
#include "provider/svn/repository.h"
#include "tests/provider/backup_fixture.h"
#include "tests/provider/silent_listener.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace replication = provider::replication;
using namespace std::chrono;

// Each test starts with an empty master repository and a slave prepared from it, both in a fresh
// temporary folder. locale_ sets LC_ALL to C before the constructor body runs, so MakeSlave and
// the runner see the C locale a service may get, while Tool opts back into UTF-8.
class SvnsyncRunner : public testing::Test {
protected:
    SvnsyncRunner() {
        provider::svn::CreateRepository(master_);
        // Made under a plain name: this process's libsvn runs in the C locale.
        const fs::path made = temp_.path() / "slave";
        provider::svn::CreateRepository(made);
        replication::SlaveConnection connection;
        connection.masterServer = "localhost";
        connection.masterRepository = "master";
        connection.masterUuid = provider::svn::ReadFsfsFacts(master_)->uuid;
        replication::MakeSlave(made, connection, replication::FileUrl(master_), 0);
        fs::rename(made, slave_);
    }

    // Appends `revisions` generated revisions numbered from `first`; e.g. Load(3, 21) writes
    // load-21.dump and takes a 20-revision master to 23. The master's plain path lets svnadmin run
    // under the C locale. An ASSERT failure here only leaves this helper, and the calling test
    // carries on.
    void Load(int revisions, int first) {
        const auto dump = temp_.write("load-" + std::to_string(first) + ".dump", GeneratedDump(revisions, first));
        const Output load = Shell("svnadmin load -q " + Quote(master_.string()) + " < " + Quote(dump.string()));
        ASSERT_EQ(load.status, 0) << load.text;
    }
    // The tests' own tools run in a UTF-8 locale.
    static Output Tool(const std::string& command) { return Shell("LC_ALL=C.UTF-8 " + command); }
    // Dumps revisions 1 to HEAD so that slave and master can be compared as whole texts; a failed
    // dump shows only its first 2000 characters.
    static std::string Dump(const fs::path& folder) {
        const Output dump = Tool("svnadmin dump -q -r 1:HEAD " + Quote(folder.string()));
        EXPECT_EQ(dump.status, 0) << dump.text.substr(0, 2000);
        return dump.text;
    }
    // Reads the head revision from the repository's files without running a tool, so it is cheap
    // enough to poll every few milliseconds while a sync runs.
    static std::uint64_t Youngest(const fs::path& folder) { return provider::svn::ReadFsfsFacts(folder)->youngest; }
    static std::string Log(const fs::path& folder, int revision) {
        return Tool("svnlook log -r " + std::to_string(revision) + " " + Quote(folder.string())).text;
    }

    // Every runner shares one config folder under the temporary root; the first test expects it to
    // end up accessible to its owner only.
    replication::SvnsyncSettings Settings() const {
        replication::SvnsyncSettings settings;
        settings.program = replication::SvnsyncProgram();
        settings.configFolder = temp_.path() / "svn-config";
        return settings;
    }

    testing_support::TempDir temp_;
    const fs::path master_ = temp_.path() / "master";
    // A name a URL must encode, which svnsync cannot open in the C locale a service may get.
    const fs::path slave_ = temp_.path() / "slave #1 ä";
    testing_support::ScopedEnv locale_{"LC_ALL", "C"};
    // Passed to every run. It is atomic because the cancel test sets it from another thread while
    // Sync is running.
    std::atomic<bool> cancel_{false};
};

TEST_F(SvnsyncRunner, ReplaysRevisionsAndCopiesChangedRevisionProperties) {
    const replication::SvnsyncRunner runner(Settings());
    Load(20, 1);
    runner.Sync(slave_, "", cancel_);
    EXPECT_EQ(Youngest(slave_), 20u);
    EXPECT_EQ(Dump(slave_), Dump(master_));
    EXPECT_EQ(fs::status(temp_.path() / "svn-config").permissions() & fs::perms::all, fs::perms::owner_all);

    const auto message = temp_.write("message.txt", "A better message.");
    const Output setlog = Shell("svnadmin setlog --bypass-hooks -r 5 " + Quote(master_.string()) + " " + Quote(message.string()));
    ASSERT_EQ(setlog.status, 0) << setlog.text;
    runner.CopyRevprops(slave_, replication::FileUrl(master_), cancel_);
    EXPECT_EQ(Log(slave_, 5), "A better message.\n");

    // A range of revisions: those outside it keep their properties.
    const auto later = temp_.write("later.txt", "Changed again.");
    for (const char* revision : {"6", "9"}) {
        const Output changed = Shell("svnadmin setlog --bypass-hooks -r " + std::string(revision) + " " +
                                     Quote(master_.string()) + " " + Quote(later.string()));
        ASSERT_EQ(changed.status, 0) << changed.text;
    }
    // The pair bounds the copy to revisions 6 through 8, so 6 takes the new message and 9 keeps
    // its old one. The full copy after it brings 9 in line, so the final dump comparison still
    // matches.
    runner.CopyRevprops(slave_, replication::FileUrl(master_), cancel_, std::pair<std::uint64_t, std::uint64_t>{6, 8});
    EXPECT_EQ(Log(slave_, 6), "Changed again.\n");
    EXPECT_NE(Log(slave_, 9), "Changed again.\n");
    runner.CopyRevprops(slave_, replication::FileUrl(master_), cancel_);

    // The next run continues where the last one ended.
    Load(3, 21);
    runner.Sync(slave_, replication::FileUrl(master_), cancel_);
    EXPECT_EQ(Youngest(slave_), 23u);
    EXPECT_EQ(Dump(slave_), Dump(master_));
}

// The svnsync this process started, or 0.
pid_t SvnsyncChild() {
    // Each /proc/<pid>/stat begins with the pid, the name in parentheses, the state and the parent
    // pid. Entries that are not processes fail to read and are skipped, and the first svnsync
    // whose parent is this process is returned.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string pid, name, state, parent;
        if (in >> pid >> name >> state >> parent && name == "(svnsync)" && parent == std::to_string(::getpid())) {
            return static_cast<pid_t>(std::stol(pid));
        }
    }
    return 0;
}

// A first run is killed with SIGKILL once at least 5 of 60 revisions have arrived. It must fail
// with a ProviderError and leave svnsync's lock property on revision 0, and a second run must
// still finish all 60 and match the master.
TEST_F(SvnsyncRunner, FinishesARunThatWasKilledHalfway) {
    Load(60, 1);
    const replication::SvnsyncRunner runner(Settings());
    std::thread first([&] { EXPECT_THROW(runner.Sync(slave_, "", cancel_), provider::ProviderError); });
    const auto deadline = steady_clock::now() + seconds(30);
    while (Youngest(slave_) < 5 && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(5));
    const pid_t child = SvnsyncChild();
    ASSERT_NE(child, 0);
    ::kill(child, SIGKILL);
    first.join();
    const std::uint64_t reached = Youngest(slave_);
    ASSERT_GE(reached, 5u);
    // Reaching 60 would mean the kill came after the run had ended, and the second run would prove
    // nothing.
    ASSERT_LT(reached, 60u) << "the run ended before it could be killed";
    // propget exits 0 only when svn:sync-lock is set, so the second run below has to cope with a
    // lock left behind.
    EXPECT_EQ(Tool("svnlook propget --revprop -r 0 " + Quote(slave_.string()) + " svn:sync-lock").status, 0)
        << "the killed run left its lock behind";

    runner.Sync(slave_, replication::FileUrl(master_), cancel_);
    EXPECT_EQ(Youngest(slave_), 60u);
    EXPECT_EQ(Dump(slave_), Dump(master_));
}

TEST_F(SvnsyncRunner, ReportsAMasterThatCannotBeReachedAndStopsWhenCancelled) {
    const replication::SvnsyncRunner runner(Settings());
    // A loopback port taken from FreeLoopbackPort is expected to refuse the connection. The error
    // must give reason 2 and keep svnsync's own error code E170013 in its details.
    const std::string refused = "https://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + "/.halyx/sync/x";
    try {
        runner.Sync(slave_, refused, cancel_);
        FAIL() << "a master nobody answers for cannot be replayed";
    } catch (const provider::ProviderError& error) {
        EXPECT_EQ(error.ProbableReason(), 2u) << error.Details();
        EXPECT_NE(error.Details().find("E170013"), std::string::npos) << error.Details();
    }

    // A master that accepts the connection and never answers holds svnsync until it is stopped.
    const SilentListener silent;
    // Sets cancel_ after 300 ms. The two-second limit below then shows that the run stopped soon
    // afterwards instead of waiting on the silent listener.
    std::thread canceller([&] {
        std::this_thread::sleep_for(milliseconds(300));
        cancel_ = true;
    });
    const auto started = steady_clock::now();
    try {
        runner.Sync(slave_, "https://127.0.0.1:" + std::to_string(silent.Port()) + "/.halyx/sync/x", cancel_);
        ADD_FAILURE() << "a stopped run must not succeed";
    } catch (const provider::ProviderError& error) {
        EXPECT_EQ(error.Code(), WBEM_E_CALL_CANCELLED) << error.Details();
    }
    canceller.join();
    EXPECT_LT(steady_clock::now() - started, seconds(2));
}

} // namespace
} // namespace provider_test
