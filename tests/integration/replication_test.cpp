// Replication between two real servers on this machine: a master and a slave, each its own
// provider daemon with its web server and replication service, driven only through the
// providers and the Subversion programs. TESSARO_REPLICATION_COMMITS sets the number of commits
// of the long replication run (default 20).

#include "platform/base/hresult.h"
#include "platform/wmi/error.h"
#include "tests/support/loopback.h"
#include "tests/support/replication_pair.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using testing_support::CallOutcome;
using testing_support::CommandOutput;
using testing_support::CommitLoop;
using testing_support::DumpFromRevisionOne;
using testing_support::OutcomeOf;
using testing_support::ReplicationPair;
using testing_support::ReplicationServer;
using testing_support::RunShell;
using testing_support::ShellQuote;
using testing_support::YoungestRevision;
using wmi::Object;
using wmi::Value;
using namespace std::chrono_literals;

// Reads the commit count of the long run. A missing variable, text that is not a number (strtol
// gives 0), zero or a negative number all fall back to 20. For example, "35" gives 35, while "-4"
// and "abc" give 20.
std::uint64_t CommitsOfTheLongRun() {
    const char* text = std::getenv("TESSARO_REPLICATION_COMMITS");
    const long count = text ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 ? static_cast<std::uint64_t>(count) : 20;
}

// Prints revision 0's revision property `name` through svnlook. A failed command and a property
// that is not set both come back as an empty string, so callers cannot tell them apart.
std::string RevisionZeroProperty(const fs::path& repository, const std::string& name) {
    CommandOutput value = RunShell("svnlook propget --revprop -r0 " + ShellQuote(repository.string()) + " " + name);
    return value.status == 0 ? value.text : "";
}

// A dump of `revisions` revisions, each changing one file and adding another, for `svnadmin
// load`: a repository with a long history made in a moment.
void WriteDump(const fs::path& file, int revisions) {
    // The file is opened in binary mode because every length in the dump counts bytes, and each
    // "\n" must stay one byte.
    std::ofstream out(file, std::ios::binary);
    out << "SVN-fs-dump-format-version: 2\n\n";
    // Builds a property block: each key and value is preceded by its byte length, and the block
    // ends with "PROPS-END\n". For example, the key "svn:log" is written as "K 7\nsvn:log\n". The
    // std::map writes keys in sorted order.
    auto properties = [](const std::map<std::string, std::string>& values) {
        std::string block;
        for (const auto& [key, value] : values) {
            block += "K " + std::to_string(key.size()) + "\n" + key + "\nV " + std::to_string(value.size()) + "\n" +
                     value + "\n";
        }
        return block + "PROPS-END\n";
    };
    // Only "add" nodes carry a property block, and theirs is empty: "PROPS-END\n", 10 bytes. A
    // "change" node has no Prop-content-length, and its Content-length equals its text length. For
    // example, adding a 512-byte file gives Prop-content-length 10 and Content-length 522.
    auto node = [&](const std::string& path, const std::string& action, const std::string& text) {
        const std::string props = action == "add" ? properties({}) : "";
        out << "Node-path: " << path << "\nNode-kind: file\nNode-action: " << action << "\n";
        if (!props.empty()) out << "Prop-content-length: " << props.size() << "\n";
        out << "Text-content-length: " << text.size() << "\nContent-length: " << props.size() + text.size() << "\n\n"
            << props << text << "\n\n";
    };
    // Grows by one line per revision and is written out in full each time, so revision r's text of
    // changing.txt has r lines. The dump carries full texts, not deltas.
    std::string changing;
    for (int revision = 1; revision <= revisions; ++revision) {
        // Each revision gets the server's user as svn:author and a numbered log message. Revision
        // r's block length is written both as Prop-content-length and as Content-length, because
        // the revision record has no text.
        const std::string props = properties({{"svn:author", ReplicationServer::kUser},
                                              {"svn:log", "Revision " + std::to_string(revision) + " of the history."}});
        out << "Revision-number: " << revision << "\nProp-content-length: " << props.size()
            << "\nContent-length: " << props.size() << "\n\n"
            << props << "\n";
        changing += "line " + std::to_string(revision) + " of a file every revision changes\n";
        // The file must be added before it can be changed, so only revision 1 uses "add".
        node("changing.txt", revision == 1 ? "add" : "change", changing);
        // Each revision also adds file-r.txt: 512 copies of one letter, 'a' + r % 26. For example,
        // r = 1 gives 'b' and r = 26 gives 'a'.
        node("file-" + std::to_string(revision) + ".txt", "add", std::string(512, static_cast<char>('a' + revision % 26)));
    }
}

// All tests of the suite share one pair of servers, so repositories made by one test stay for the
// next. This is why each test uses its own repository names (alpha, beta, gamma and so on).
class Replication : public testing::Test {
protected:
    // Building the pair may throw. The text is kept and pair_ stays null, so each test fails in
    // SetUp with the reason instead of the whole program stopping.
    static void SetUpTestSuite() {
        try {
            pair_ = new ReplicationPair();
        } catch (const std::exception& failure) {
            setUpFailure_ = failure.what();
        }
    }
    static void TearDownTestSuite() {
        delete pair_;
        pair_ = nullptr;
    }

    // A fatal failure in SetUp makes gtest skip the test body, so no body runs with a null pair_.
    void SetUp() override {
        if (!pair_) GTEST_FAIL() << "the two servers could not be set up: " << setUpFailure_;
    }

    ReplicationServer& Master() { return pair_->Master(); }
    ReplicationServer& Slave() { return pair_->Slave(); }
    // Dumps, working copies and message files go under the pair's own folder, not under either
    // server's root.
    fs::path Scratch(const std::string& name) { return pair_->Folder() / name; }

    // A master on the master server replicated to the slave server under the same name.
    void MasterAndSlave(const std::string& name) {
        // The master must list the slave server before the slave is created, or the slave's
        // creation is refused (see RefusedSlavesLeaveNothingBehind).
        Master().CreateMaster(name, {ReplicationPair::kSlaveName});
        Slave().CreateSlave(name, Master().ReplicationAddress(), name);
    }

    // A master on the master server holding a history of `revisions` revisions.
    void MasterWithHistory(const std::string& name, int revisions) {
        // The server is given the path C:\sources\<name>, and the repository is loaded into the
        // matching folder under the master's drive_c.
        const fs::path sources = Master().Root() / "drive_c" / "sources";
        fs::create_directories(sources);
        const fs::path dump = Scratch(name + ".dump");
        WriteDump(dump, revisions);
        // The && lets a failed create skip the load and still give a nonzero status.
        const CommandOutput load = RunShell("svnadmin create " + ShellQuote((sources / name).string()) +
                                            " && svnadmin load -q " + ShellQuote((sources / name).string()) + " < " +
                                            ShellQuote(dump.string()));
        // Inside a void helper, ASSERT_EQ only returns from this helper. The calling test carries
        // on and fails later.
        ASSERT_EQ(load.status, 0) << load.text;
        Object in = Master().In("Tessaro_Repository", "ImportHalyxMaster");
        in.Put("Name", Value::String(name));
        in.Put("ImportPath", Value::String("C:\\sources\\" + name));
        Master().CallRepositoryActivity("ImportHalyxMaster", in);
        // Replication is enabled only after the import, for the slave server alone.
        Master().SetReplicationSettings(name, true, {ReplicationPair::kSlaveName});
    }

    // The slave is identical to its master from revision 1 on, and holds every revision.
    void ExpectIdentical(const std::string& name) {
        // If the master's youngest revision cannot be read, this helper stops before any waiting.
        const auto youngest = YoungestRevision(Master().RepositoryFolder(name));
        ASSERT_TRUE(youngest);
        // On a timeout, the message shows the replication log, the slave's youngest revision (0 if
        // it is unreadable) and revision 0's properties, where svnsync keeps its bookkeeping.
        ASSERT_TRUE(Slave().WaitForSynchronised(name, *youngest))
            << Slave().ReplicationLog() << "\nslave at "
            << YoungestRevision(Slave().RepositoryFolder(name)).value_or(0) << ", revision 0:\n"
            << RunShell("svnlook proplist -v --revprop -r0 " + ShellQuote(Slave().RepositoryFolder(name).string())).text;
        // The dumps are compared from revision 1, because the slave's revision 0 holds properties
        // that its master lacks.
        EXPECT_EQ(DumpFromRevisionOne(Slave().RepositoryFolder(name)), DumpFromRevisionOne(Master().RepositoryFolder(name)));
        // The property is compared as an exact string with the master's youngest revision, for
        // example "20" after the long run.
        EXPECT_EQ(RevisionZeroProperty(Slave().RepositoryFolder(name), "svn:sync-last-merged-rev"),
                  std::to_string(*youngest));
    }

    static ReplicationPair* pair_;
    static std::string setUpFailure_;
};

ReplicationPair* Replication::pair_ = nullptr;
std::string Replication::setUpFailure_;

TEST_F(Replication, CommitsOnTheMasterReachTheSlave) {
    MasterAndSlave("alpha");
    EXPECT_EQ(Slave().Repository("alpha").Get("MasterRepository").GetString(), "alpha");
    // Read before any commit, so the check below counts only the revisions that this test adds.
    const std::uint64_t before = Slave().Repository("alpha").Get("TotalRevisions").GetInteger<std::uint64_t>();

    CommitLoop commits(*pair_, Master().RepositoryUrl("alpha"), Scratch("alpha-wc"));
    const std::uint64_t count = CommitsOfTheLongRun();
    std::uint64_t last = 0;
    for (std::uint64_t i = 1; i <= count; ++i) last = commits.Commit("Commit " + std::to_string(i) + " on the master.");
    // The repository is new and each commit makes one revision, so the last commit's revision
    // equals the count.
    EXPECT_EQ(last, count);

    ExpectIdentical("alpha");
    const std::uint64_t after = Slave().Repository("alpha").Get("TotalRevisions").GetInteger<std::uint64_t>();
    // The slave gained exactly `count` revisions, and its total matches the master's.
    EXPECT_EQ(after, before + count);
    EXPECT_EQ(after, Master().Repository("alpha").Get("TotalRevisions").GetInteger<std::uint64_t>());
}

TEST_F(Replication, ACommitThroughTheSlaveLandsOnTheMasterAndComesBack) {
    MasterAndSlave("beta");
    CommitLoop commits(*pair_, Slave().RepositoryUrl("beta"), Scratch("beta-wc"));
    // A commit sent to the slave is expected to come back as revision 1, and the next line finds
    // it on the master.
    EXPECT_EQ(commits.Commit("Committed through the slave."), 1u);
    EXPECT_EQ(YoungestRevision(Master().RepositoryFolder("beta")), 1u);
    const CommandOutput log = pair_->Svn("log -r1 " + Master().RepositoryUrl("beta"));
    EXPECT_NE(log.text.find("Committed through the slave."), std::string::npos) << log.text;
    // A second commit from the same working copy needs the first back on the slave.
    EXPECT_EQ(commits.Commit("Again through the slave."), 2u);
    ExpectIdentical("beta");
}

// A revision property set at once after its commit (as a hook may do) comes too soon to move
// the master's generation; the slave copies the new revisions' properties again once its master
// is quiet.
TEST_F(Replication, ARevisionPropertySetRightAfterItsCommitReachesTheSlave) {
    MasterAndSlave("amended");
    CommitLoop commits(*pair_, Master().RepositoryUrl("amended"), Scratch("amended-wc"));
    ASSERT_EQ(commits.Commit("As committed."), 1u);
    const std::string master = ShellQuote(Master().RepositoryFolder("amended").string());
    // The log message is changed on the master with hooks bypassed, right after its commit.
    ASSERT_EQ(RunShell("printf 'As amended.' > " + ShellQuote(Scratch("amended-log").string()) + " && svnadmin setlog " +
                       master + " -r1 --bypass-hooks " + ShellQuote(Scratch("amended-log").string()))
                  .status,
              0);
    const std::string slave = "svnlook log -r1 " + ShellQuote(Slave().RepositoryFolder("amended").string());
    std::string log;
    // Polls for up to 20 seconds. The sleep sits in the loop's increment slot, so the first check
    // runs at once. The expected text ends in "\n" because svnlook log adds one, while printf
    // wrote none.
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
        log = RunShell(slave).text;
        if (log == "As amended.\n") break;
    }
    EXPECT_EQ(log, "As amended.\n") << Slave().ReplicationLog();
}

TEST_F(Replication, AMutuallyAuthenticatedSlaveTrustsOnlyAMasterItKnows) {
    // The slave checks the master's certificate as any TLS client does, host name included: the
    // master presents one naming the address the slave uses, and the slave trusts it.
    const std::string named = Master().CreateCertificate("127.0.0.1");
    // This path is worked out before trusting, so that the same file can be removed later.
    const fs::path trusted = Slave().Root() / "conf" / "replication-trust" / Master().CertificateFile(named).filename();
    Slave().Trust(Master().CertificateFile(named));
    Slave().EnableReplication({ReplicationPair::kMasterName});  // rewrites the trust bundle
    Master().UseCertificate(named);

    Master().CreateMaster("iota", {ReplicationPair::kSlaveName});
    Slave().CreateSlave("iota", Master().ReplicationAddress(), "iota", true);
    CommitLoop commits(*pair_, Master().RepositoryUrl("iota"), Scratch("iota-wc"));
    commits.Commit("Checked both ways.");
    ExpectIdentical("iota");

    // Without the master's certificate in its trust folder the slave does not talk to it.
    fs::remove(trusted);
    Slave().EnableReplication({ReplicationPair::kMasterName});
    // Taken before the failing call, to show that a refused creation adds no repository.
    const std::vector<std::string> repositories = Slave().RepositoryNames();
    const CallOutcome outcome =
        OutcomeOf([&] { Slave().CreateSlave("iota-untrusted", Master().ReplicationAddress(), "iota", true); });
    // The master's certificate is restored before the checks below, so later tests sharing the
    // pair find it as before.
    Master().EnableReplication({ReplicationPair::kSlaveName});  // its own certificate again
    EXPECT_EQ(outcome.probableReason, 9u) << outcome.description;
    EXPECT_EQ(Slave().RepositoryNames(), repositories);
}

TEST_F(Replication, RefusedSlavesLeaveNothingBehind) {
    Master().CreateMaster("gamma", {ReplicationPair::kSlaveName});
    Master().CreateMaster("gamma-closed", {});
    Master().SetReplicationSettings("gamma-closed", false, {ReplicationPair::kSlaveName});

    // Snapshots of the slave's repository names and of its repository folder's entries, taken
    // before any attempt.
    const std::vector<std::string> repositories = Slave().RepositoryNames();
    // The names are sorted so that listing order does not matter. A failed creation that leaves a
    // folder behind changes this list.
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Slave().RepositoryFolder(""))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> folders = entries();
    // A loopback port that is free at this moment, so nothing should be listening on it.
    const std::string unanswered = "127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort());

    struct Case {
        const char* what;
        std::string name;
        std::string server;
        std::string repository;
        HRESULT code;
        // Left empty for the invalid-parameter cases, where only the code is checked.
        std::optional<std::uint32_t> reason;
    };
    const std::string master = Master().ReplicationAddress();
    for (const Case& c : {
             Case{"unknown master host", "gamma", "no-such-host.invalid", "gamma", WBEM_E_FAILED, 2},
             Case{"no replication listener on the port", "gamma", unanswered, "gamma", WBEM_E_FAILED, 2},
             Case{"master repository not enabled", "gamma", master, "gamma-closed", WBEM_E_FAILED, 3},
             Case{"no such master repository", "gamma", master, "no-such-repository", WBEM_E_FAILED, 3},
             Case{"name with ..", "../gamma", master, "gamma", WBEM_E_INVALID_PARAMETER, std::nullopt},
             Case{"master repository name with ..", "gamma", master, "../gamma", WBEM_E_INVALID_PARAMETER, std::nullopt},
         }) {
        // Labels any failure below with the case's `what`.
        SCOPED_TRACE(c.what);
        const CallOutcome outcome = OutcomeOf([&] { Slave().CreateSlave(c.name, c.server, c.repository); });
        EXPECT_EQ(outcome.code, c.code) << outcome.description;
        if (c.reason) {
            EXPECT_EQ(outcome.probableReason, c.reason) << outcome.description;
        }
        // After each case, both the listed repositories and the folder entries are unchanged.
        EXPECT_EQ(Slave().RepositoryNames(), repositories);
        EXPECT_EQ(entries(), folders);
    }

    // Windows authentication between servers does not exist here.
    Object windows = Slave().Wmi().GetClass("Tessaro_HalyxWinNTAuthOptions")->SpawnInstance();
    Object in = Slave().In("Tessaro_Repository", "CreateHalyxSlave");
    in.Put("Name", Value::String("gamma"));
    in.Put("MasterServer", Value::String(master));
    in.Put("MasterRepository", Value::String("gamma"));
    in.Put("AuthOptions", Value::EmbeddedObject(windows));
    const CallOutcome refused = OutcomeOf([&] { Slave().CallRepositoryActivity("CreateHalyxSlave", in); });
    EXPECT_NE(refused.code, S_OK);
    EXPECT_EQ(Slave().RepositoryNames(), repositories);
    EXPECT_EQ(entries(), folders);
}

TEST_F(Replication, ACertificateTheMasterDoesNotListIsRefused) {
    Master().CreateMaster("delta", {ReplicationPair::kSlaveName});
    const std::vector<std::string> repositories = Slave().RepositoryNames();
    // The slave server presents another certificate of its own, which the master trusts
    // (first case) or not (second), but does not list among its replicators.
    const std::string stranger = Slave().CreateCertificate("stranger-test");
    Slave().UseCertificate(stranger);
    const fs::path strangerFile = Slave().CertificateFile(stranger);

    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted by the master" : "not trusted by the master");
        if (trusted) {
            // The first pass copies the certificate into the master's trust folder. The second
            // deletes that copy, so the refusal must hold whether or not the master trusts it.
            Master().Trust(strangerFile);
        } else {
            fs::remove(Master().Root() / "conf" / "replication-trust" / strangerFile.filename());
        }
        Master().EnableReplication({ReplicationPair::kSlaveName});  // rewrites the trust bundle
        const CallOutcome outcome = OutcomeOf([&] { Slave().CreateSlave("delta", Master().ReplicationAddress(), "delta"); });
        EXPECT_EQ(outcome.probableReason, 9u) << outcome.description;
        EXPECT_EQ(Slave().RepositoryNames(), repositories);
    }
    // Back on its own certificate, the slave's creation of "delta" succeeds. This shows that the
    // refusals above came from the certificate alone.
    Slave().EnableReplication({ReplicationPair::kMasterName});  // its own certificate again
    Slave().CreateSlave("delta", Master().ReplicationAddress(), "delta");
    ExpectIdentical("delta");
}

TEST_F(Replication, ASlaveWhoseServiceIsKilledMidwayEndsIdentical) {
    // 120 revisions keep the synchronisation running long enough to be interrupted partway.
    constexpr int kRevisions = 120;
    MasterWithHistory("epsilon", kRevisions);
    Slave().CreateSlave("epsilon", Master().ReplicationAddress(), "epsilon");
    const pid_t service = Slave().ReplicationServicePid();
    ASSERT_GT(service, 0);
    // Killed as a crash would: the service and its synchronisation at once.
    ASSERT_TRUE(Slave().WaitForRevision("epsilon", 10, 30s, 1ms)) << Slave().ReplicationLog();
    ::kill(service, SIGKILL);
    // pgrep -f matches whole command lines, which finds the svnsync processes that name this
    // slave's folder. The loop kills each pid it reads.
    const CommandOutput syncs = RunShell("pgrep -f " + ShellQuote("svnsync.*" + Slave().RepositoryFolder("epsilon").string()));
    std::istringstream pids(syncs.text);
    for (pid_t pid = 0; pids >> pid;) ::kill(pid, SIGKILL);
    // If the slave already holds all 120 revisions, the kill came too late and the test proves
    // nothing.
    const std::uint64_t stopped = YoungestRevision(Slave().RepositoryFolder("epsilon")).value_or(0);
    EXPECT_LT(stopped, static_cast<std::uint64_t>(kRevisions)) << "the synchronisation was over before the kill";

    // Waits up to 200 × 10 ms = 2 s for the old service to be gone before starting it again.
    for (int i = 0; i < 200 && Slave().ReplicationServicePid() > 0; ++i) std::this_thread::sleep_for(10ms);
    Slave().StartReplicationService();
    ExpectIdentical("epsilon");
    // svnadmin verify checks that the killed synchronisation left no damaged revision.
    const CommandOutput verify = RunShell("svnadmin verify -q " + ShellQuote(Slave().RepositoryFolder("epsilon").string()));
    EXPECT_EQ(verify.status, 0) << verify.text;
}

TEST_F(Replication, ASlaveFromASeedFetchesOnlyNewerRevisions) {
    constexpr int kSeedRevisions = 30;
    MasterWithHistory("zeta", kSeedRevisions);
    fs::create_directories(Master().Root() / "drive_c" / "seeds");
    Object seed = Master().In("Tessaro_Repository", "ExportReplicationSeed");
    seed.Put("DestinationPath", Value::String("C:\\seeds\\zeta"));
    // The export runs as an asynchronous call and must end within 60 seconds.
    auto call = Master().Wmi().ExecMethodAsync("Tessaro_Repository.Name=\"zeta\"", "ExportReplicationSeed", seed,
                                               {{"ActivityId", "{6A1F2C3D-0000-4B5C-8D7E-00000000005E}"}});
    ASSERT_TRUE(call->Wait(60s));
    call->Result();

    // The administrator carries the seed to the slave server.
    const fs::path carried = Slave().Root() / "drive_c" / "seeds" / "zeta";
    fs::create_directories(carried.parent_path());
    const CommandOutput copy = RunShell("cp -a " + ShellQuote((Master().Root() / "drive_c" / "seeds" / "zeta").string()) +
                                        " " + ShellQuote(carried.string()));
    ASSERT_EQ(copy.status, 0) << copy.text;
    Object import = Slave().In("Tessaro_Repository", "ImportRepository");
    import.Put("Name", Value::String("zeta"));
    import.Put("ImportPath", Value::String("C:\\seeds\\zeta"));
    Slave().CallRepositoryActivity("ImportRepository", import);
    EXPECT_EQ(Slave().Repository("zeta").Get("MasterRepository").GetString(), "zeta");

    // Revision files 1 to 32 all lie in shard 0 of the repository's revs folder.
    const fs::path revisions = Slave().RepositoryFolder("zeta") / "db" / "revs" / "0";
    std::map<int, fs::file_time_type> seeded;
    for (int revision = 1; revision <= kSeedRevisions; ++revision) {
        // Records when each seeded revision file was written. If a file is fetched again from the
        // master, its time changes.
        seeded[revision] = fs::last_write_time(revisions / std::to_string(revision));
    }
    CommitLoop commits(*pair_, Master().RepositoryUrl("zeta"), Scratch("zeta-wc"));
    commits.Commit("After the seed.");
    commits.Commit("Again after the seed.");
    ExpectIdentical("zeta");
    // Only the two new commits may arrive from the master. Each seeded file's time must be
    // unchanged.
    for (int revision = 1; revision <= kSeedRevisions; ++revision) {
        EXPECT_EQ(fs::last_write_time(revisions / std::to_string(revision)), seeded[revision])
            << "revision " << revision << " came again from the master";
    }
}

TEST_F(Replication, AConsistencyCheckNamesARevisionChangedByHand) {
    MasterAndSlave("eta");
    CommitLoop commits(*pair_, Master().RepositoryUrl("eta"), Scratch("eta-wc"));
    for (int i = 1; i <= 3; ++i) commits.Commit("Commit " + std::to_string(i) + ".");
    ExpectIdentical("eta");
    // Runs the check as an asynchronous call. A call that does not end within 60 seconds throws
    // std::runtime_error.
    auto check = [&] {
        auto call = Slave().Wmi().ExecMethodAsync("Tessaro_Repository.Name=\"eta\"", "CheckReplicationConsistency",
                                                  std::nullopt, {{"ActivityId", "{6A1F2C3D-0000-4B5C-8D7E-0000000000E7}"}});
        if (!call->Wait(60s)) throw std::runtime_error("the consistency check did not end");
        call->Result();
    };
    // On an untouched slave, the check passes with S_OK.
    const CallOutcome untouched = OutcomeOf(check);
    EXPECT_EQ(untouched.code, S_OK) << untouched.description;

    const fs::path message = Scratch("tampered-log");
    std::ofstream(message) << "Changed by hand on the slave.";
    // Changes revision 2's log message directly on the slave, so that the slave differs from its
    // master.
    const CommandOutput tamper = RunShell("svnadmin setrevprop " + ShellQuote(Slave().RepositoryFolder("eta").string()) +
                                          " -r 2 svn:log " + ShellQuote(message.string()));
    ASSERT_EQ(tamper.status, 0) << tamper.text;
    // The check is expected to throw wmi::CallFailure. Any other exception type leaves the test as
    // an error.
    try {
        check();
        ADD_FAILURE() << "a slave with a changed log message passed the check";
    } catch (const wmi::CallFailure& failure) {
        std::string text;
        if (const auto& error = failure.ErrorObject()) {
            for (const char* property : {"Description", "Details"}) {
                if (!error->IsNull(property)) text += error->Get(property).GetString() + "\n";
            }
        }
        // \b2\b matches 2 only as a whole word, so "12" or "20" would not satisfy it.
        EXPECT_TRUE(std::regex_search(text, std::regex("\\b2\\b"))) << text;
    }
}

TEST_F(Replication, ChangingToAMasterWithAnotherIdentityIsRefused) {
    MasterAndSlave("theta");
    Master().CreateMaster("theta-other", {ReplicationPair::kSlaveName});
    Object in = Slave().In("Tessaro_Repository", "ChangeMasterTo");
    // Schannel options without mutual authentication, so the refusal tested here comes from the
    // master's identity.
    Object options = Slave().Wmi().GetClass("Tessaro_HalyxSchannelAuthOptions")->SpawnInstance();
    options.Put("MutualAuthentication", Value::Boolean(false));
    in.Put("MasterServer", Value::String(Master().ReplicationAddress()));
    in.Put("MasterRepository", Value::String("theta-other"));
    in.Put("AuthOptions", Value::EmbeddedObject(options));
    const CallOutcome outcome =
        OutcomeOf([&] { Slave().Call("Tessaro_Repository.Name=\"theta\"", "ChangeMasterTo", in); });
    EXPECT_EQ(outcome.probableReason, 5u) << outcome.description;
    // After the refused change, the slave still names its first master repository.
    EXPECT_EQ(Slave().Repository("theta").Get("MasterRepository").GetString(), "theta");
}

} // namespace
