// Revision digests over file:// URLs: repositories with the same history digest alike however
// they are stored, and a change made by hand shows at exactly its revision. The consistency
// check's refusals on the real provider.

#include "provider/core/provider.h"
#include "provider/replication/revision_digest.h"
#include "provider/replication/slave_connection.h"
#include "provider/svn/repository.h"
#include "tests/provider/backup_fixture.h"
#include "tests/provider/provider_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using provider::replication::FileUrl;
using provider::replication::RevisionDigest;
using provider::replication::RevisionDigester;

// Number of revisions in the generated dump; each loaded repository's youngest revision is
// expected to equal it.
constexpr int kRevisions = 60;

class RevisionDigests : public testing::Test {
public:
    // The generated history is written once per test; Load reads whichever file dump_ names at the
    // time of the call.
    RevisionDigests() { dump_ = temp_.write("history.dump", GeneratedDump(kRevisions)); }

    /// A repository loaded from the current dump; `shardSize` 0 keeps the default layout.
    fs::path Load(const std::string& name, const std::string& createOptions = "", int shardSize = 0) {
        const fs::path folder = temp_.path() / name;
        // createOptions goes into the command unquoted, so it may hold several options.
        const Output created = Shell("svnadmin create " + createOptions + " " + Quote(folder.string()));
        EXPECT_EQ(created.status, 0) << created.text;
        // The shard size in db/format is rewritten after create and before load, so the revisions
        // are stored under the new layout from the start.
        if (shardSize > 0) {
            const Output sharded = Shell("sed -i 's/layout sharded [0-9]*/layout sharded " + std::to_string(shardSize) +
                                         "/' " + Quote((folder / "db" / "format").string()));
            EXPECT_EQ(sharded.status, 0) << sharded.text;
        }
        // Failed steps are only recorded with EXPECT, so the folder is still returned and the
        // digests below show the damage.
        const Output loaded = Shell("svnadmin load -q " + Quote(folder.string()) + " < " + Quote(dump_.string()));
        EXPECT_EQ(loaded.status, 0) << loaded.text;
        return folder;
    }
    /// The digests of revisions 1 to the youngest (revision 0 holds each repository's own date).
    static std::vector<RevisionDigest> DigestsOf(const fs::path& folder) {
        // Youngest() is read on each pass. The result holds one digest per revision, and index 0
        // is revision 1.
        RevisionDigester digester(FileUrl(folder), std::nullopt);
        std::vector<RevisionDigest> digests;
        for (std::uint64_t revision = 1; revision <= digester.Youngest(); ++revision) {
            digests.push_back(digester.Digest(revision));
        }
        return digests;
    }
    void SetRevisionProperty(const fs::path& folder, int revision, const std::string& name, const std::string& value) {
        // Passing the value through a file keeps its text out of the shell command; value.txt is
        // overwritten on each call.
        const fs::path file = temp_.write("value.txt", value);
        const Output set = Shell("svnadmin setrevprop " + Quote(folder.string()) + " -r " + std::to_string(revision) +
                                 " " + name + " " + Quote(file.string()));
        ASSERT_EQ(set.status, 0) << set.text;
    }

    testing_support::TempRoot temp_;
    fs::path dump_;
};

// An untouched repository's digests are those of its twin, whether the twin is packed, stored
// without sharding or carries svnsync's bookkeeping.
TEST_F(RevisionDigests, AreEqualForTheSameHistoryHoweverStored) {
    const auto reference = DigestsOf(Load("plain"));
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kRevisions));
    // All contents digests must differ pairwise, so the equality checks below cannot pass just
    // because every revision digests alike.
    for (std::size_t a = 0; a < reference.size(); ++a) {
        for (std::size_t b = 0; b < a; ++b) ASSERT_NE(reference[a].contents, reference[b].contents) << a << " " << b;
    }

    // Shard size 7 over revisions 0 to 60 gives 8 full shards, 0 to 55, for pack to pack, and
    // leaves 56 to 60 loose.
    const fs::path packed = Load("packed", "", 7);
    ASSERT_EQ(Shell("svnadmin pack -q " + Quote(packed.string())).status, 0);
    EXPECT_EQ(DigestsOf(packed), reference);

    const fs::path linear = Load("linear", "--compatible-version 1.4");
    EXPECT_EQ(DigestsOf(linear), reference);

    const fs::path synced = Load("synced");
    // A sync lock left on revision 3 must not change that revision's properties digest, so the
    // digester is expected to leave this property out.
    SetRevisionProperty(synced, 3, "svn:sync-lock", "left by a killed run");
    EXPECT_EQ(DigestsOf(synced), reference);
}

// A history changed at one revision differs at exactly that one, in the part that was changed.
TEST_F(RevisionDigests, DifferAtExactlyTheChangedRevision) {
    const auto reference = DigestsOf(Load("reference"));
    struct Case {
        const char* name;
        int revision;
        bool contents;  // else the revision properties
        std::function<fs::path(RevisionDigests&)> make;
    };
    // Returns a case builder that loads a copy of the dump with the first occurrence of `from`
    // replaced by `to`. It then restores dump_, so later loads use the unchanged history.
    auto withDump = [](const std::string& tag, const char* from, const char* to) {
        return [tag, from, to](RevisionDigests& test) {
            std::string dump = GeneratedDump(kRevisions);
            const auto at = dump.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            dump.replace(at, std::string(from).size(), to);
            const fs::path original = test.dump_;
            test.dump_ = test.temp_.write(tag + ".dump", dump);
            const fs::path folder = test.Load(tag);
            test.dump_ = original;
            return folder;
        };
    };
    // Each case changes one revision; `contents` tells whether the change lies in the revision's
    // contents or in its properties.
    const std::vector<Case> cases = {
        // Same length, so the dump's sizes still hold.
        {"file text", 30, true, withDump("text", "Line 0 of 30\n", "Line X of 30\n")},
        {"node property", 28, true, withDump("property", "revision 28", "revision 2X")},
        {"copy source", 50, true, withDump("copy", "Node-copyfrom-rev: 49", "Node-copyfrom-rev: 48")},
        {"log message", 17, false,
         [](RevisionDigests& test) {
             const fs::path folder = test.Load("log");
             test.SetRevisionProperty(folder, 17, "svn:log", "Changed by hand.");
             return folder;
         }},
        {"added revision property", 5, false,
         [](RevisionDigests& test) {
             const fs::path folder = test.Load("extra");
             test.SetRevisionProperty(folder, 5, "note", "x");
             return folder;
         }},
    };
    for (const auto& c : cases) {
        // Each digest part is compared on its own. For "log message" at r17, only index 16's
        // properties digest differs, and every contents digest matches the reference.
        const auto digests = DigestsOf(c.make(*this));
        ASSERT_EQ(digests.size(), reference.size()) << c.name;
        for (std::size_t index = 0; index < digests.size(); ++index) {
            const std::size_t revision = index + 1;
            const bool changed = static_cast<int>(revision) == c.revision;
            EXPECT_EQ(digests[index].contents == reference[index].contents, !(changed && c.contents))
                << c.name << " r" << revision;
            EXPECT_EQ(digests[index].properties == reference[index].properties, !(changed && !c.contents))
                << c.name << " r" << revision;
        }
    }
}

TEST_F(RevisionDigests, FailForAMissingRepositoryOrRevision) {
    // A folder that does not exist fails as soon as the digester is built.
    EXPECT_THROW(RevisionDigester(FileUrl(temp_.path() / "none"), std::nullopt), provider::svn::Failure);
    RevisionDigester digester(FileUrl(Load("small")), std::nullopt);
    // One past the youngest revision, 61, fails in Digest.
    EXPECT_THROW(digester.Digest(kRevisions + 1), provider::svn::Failure);
}

class ConsistencyCheck : public testing::Test {
protected:
    ConsistencyCheck() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        // Reaches the in-process provider on the namespace the tests use, through the same calls a
        // client would make.
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
        repositories_ = provider::Layout(options.root).repositories;
    }
    void Create(const char* method, const std::string& name) {
        // Creation methods are called on the class, with input parameters spawned from the
        // method's definition, so only Name needs filling in.
        wmi::Object in = services_->GetClass("Tessaro_Repository")->GetMethod(method).SpawnInParameters();
        in.Put("Name", wmi::Value::String(name));
        services_->ExecMethod("Tessaro_Repository", method, in, {});
    }
    void Check(const std::string& name) {
        // Called on the repository instance, with no input parameters.
        services_->ExecMethod("Tessaro_Repository.Name=\"" + name + "\"", "CheckReplicationConsistency", std::nullopt,
                              {});
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
    fs::path repositories_;
};

TEST_F(ConsistencyCheck, IsRefusedForOtherThanSlavesAndNeedsTheSlavesConnection) {
    Create("CreateHalyxMaster", "master");
    Create("Create", "plain");
    Create("Create", "broken");
    // This repository is a slave only in its role file and has no slave connection written. The
    // check reports it as a general failure, not as the wrong role.
    provider::svn::WriteRole(repositories_ / "broken", provider::svn::Role::Slave);
    Create("Create", "slave");
    provider::replication::SlaveConnection connection;
    connection.masterServer = "127.0.0.1:1";
    connection.masterRepository = "master";
    connection.masterUuid = "0f1e2d3c-0000-4000-8000-000000000001";
    connection.masterWriteUrl = "https://127.0.0.1/svn/master";
    // Only this repository gets a slave connection, and it points at loopback port 1.
    provider::replication::WriteSlaveConnection(repositories_ / "slave", connection);

    // The master and the plain repository are both refused because they are not slaves.
    EXPECT_EQ(CodeOf([&] { Check("master"); }), WBEM_E_INVALID_OPERATION);
    EXPECT_EQ(CodeOf([&] { Check("plain"); }), WBEM_E_INVALID_OPERATION);
    EXPECT_EQ(CodeOf([&] { Check("broken"); }), WBEM_E_FAILED);
    // Without a replication certificate of its own the slave cannot ask its master anything.
    try {
        Check("slave");
        ADD_FAILURE() << "the check of a slave without a replication certificate succeeded";
    } catch (const wmi::CallFailure& failure) {
        ASSERT_TRUE(failure.ErrorObject());
        // The reason is read from the error object attached to the call failure, not from the
        // hresult.
        EXPECT_EQ(failure.ErrorObject()->Get("ProbableReason").GetUInt32(), 14u);
    }
}

} // namespace
} // namespace provider_test
