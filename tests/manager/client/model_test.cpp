/*
 * Tests CModel's connection lifecycle and listener handling against a ScriptedServer. It covers
 * deferred and immediate Connect, the lazy opening of the session in GetServer, feature and format
 * answers for each version, remembered connection failures, the recording of recent servers, the
 * start of the update check, and notification order when listeners throw or change their
 * subscriptions. TestModel records each version passed to StartUpdateCheck and exposes Notify. The
 * ModelTest fixture declares root_ and scripted_ before model_, so both are constructed before the
 * model and destroyed after it.
 */
#include "manager/client/model.h"

#include "manager/client/datetime.h"
#include "manager/client/user_settings.h"
#include "platform/base/win32_error.h"
#include "session_fixtures.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <optional>

using session_test::Catch;
using session_test::MessageOf;
using session_test::ScriptedServer;

namespace {

// A model whose update check is observed, and whose Notify tests may call.
class TestModel : public CModel {
public:
    using CModel::Notify;

    // Versions given to StartUpdateCheck, in call order.
    std::vector<std::string> updateChecks;
    // When set, the override still records the version and then throws.
    bool failUpdateCheck = false;

protected:
    // The version is recorded before the possible throw, so a failed start still appears in
    // updateChecks.
    void StartUpdateCheck(const std::string& serverVersion) override {
        updateChecks.push_back(serverVersion);
        if (failUpdateCheck) throw SimpleException::FromText("The update check cannot start.");
    }
};

// Writes its name to a shared log on every event it hears, then runs `then`.
class LoggingListener : public IcModelEvents {
public:
    // The log is held by reference and must outlive the listener.
    LoggingListener(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}

    void OnServerChanged() override { Hear("changed"); }
    void OnRepositoryAdded(const std::string& repository) override { Hear("added " + repository); }

    // Runs after each logged event; tests use it to throw or to change subscriptions in the middle
    // of an event.
    std::function<void()> then;

private:
    // The entry is logged before then runs, so a listener that throws still appears in the log.
    void Hear(const std::string& event) {
        log_.push_back(name_ + ": " + event);
        if (then) then();
    }

    std::vector<std::string>& log_;
    std::string name_;
};

class ModelTest : public ::testing::Test {
protected:
    testing_support::TempRoot root_;
    ScriptedServer scripted_{"3.9.1"};
    TestModel model_;
    std::vector<std::string> log_;
};

// Names only, in the order ListRecentServers returns them.
std::vector<std::string> RecentNames() {
    std::vector<std::string> names;
    for (const RecentServer& server : ListRecentServers()) names.push_back(server.name);
    return names;
}

// A deferred connect must set the name and raise one event right away, but delay the connection,
// the update check and the recent record until first use.
TEST_F(ModelTest, DeferredConnectOpensTheSessionOnFirstUseOnly) {
    LoggingListener listener(log_, "L");
    model_.Subscribe(&listener);
    model_.Connect("server1", /*deferred=*/true);
    EXPECT_EQ(model_.GetServerName(), "server1");
    EXPECT_EQ(log_, (std::vector<std::string>{"L: changed"}));
    EXPECT_EQ(scripted_.Connects(), 0u);
    EXPECT_TRUE(model_.updateChecks.empty());
    EXPECT_TRUE(RecentNames().empty());

    // The first GetServer opens the session; a second call returns the same object without
    // connecting again.
    RemoteServer& server = model_.GetServer();
    EXPECT_EQ(server.GetRootPath(), "\\\\server1\\root");
    EXPECT_EQ(&model_.GetServer(), &server);
    EXPECT_EQ(scripted_.Connects(), 1u);
    // Opening lazily does what an immediate Connect does, except telling the listeners.
    EXPECT_EQ(model_.updateChecks, (std::vector<std::string>{"3.9.1"}));
    EXPECT_EQ(RecentNames(), (std::vector<std::string>{"server1"}));
    // The log still holds one entry, because the lazy opening raises no second changed event.
    EXPECT_EQ(log_.size(), 1u);
}

TEST_F(ModelTest, AnswersFeaturesAndFormatNumbersOfTheConnectedVersion) {
    struct Case {
        const char* version;
        bool backgroundJobs;
        bool compression;
        std::int32_t formats[4]; // by repository type 0 to 3
    };
    // Background jobs start at 3.8 and repository compression at 3.9, where format numbers rise
    // from 7 and 107 to 8 and 108; type 3 stays 0.
    const Case cases[] = {
        {"3.5.0.0", false, false, {7, 107, 107, 0}},
        {"3.8", true, false, {7, 107, 107, 0}},
        {"3.9", true, true, {8, 108, 108, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        scripted_.SetVersion(c.version);
        // A fresh deferred connect for each case makes the new version be read on first use.
        model_.Connect("", /*deferred=*/true);
        EXPECT_EQ(model_.IsFeatureSupported(ServerFeature::BackgroundJobs), c.backgroundJobs);
        EXPECT_EQ(model_.IsFeatureSupported(ServerFeature::RepositoryCompression), c.compression);
        for (std::uint32_t type = 0; type < 4; ++type) EXPECT_EQ(model_.GetLatestFormatNumber(type), c.formats[type]);
        // A type outside 0 to 3 answers 0 instead of raising.
        EXPECT_EQ(model_.GetLatestFormatNumber(0xFFFFFFFFu), 0);
    }
    // An unknown feature value such as 21 is refused with E_INVALIDARG.
    EXPECT_EQ(Catch<ComException>([&] { model_.IsFeatureSupported(static_cast<ServerFeature>(21)); }, ComException(S_OK))
                  .GetHResult(),
              E_INVALIDARG);
}

TEST_F(ModelTest, AFailedLazyConnectionIsReportedAgainWithoutANewAttemptUntilConnect) {
    // The single scripted failure is used up by the first attempt.
    scripted_.provider.connectFailures.push_back(HResultFromWin32(RPC_S_SERVER_UNAVAILABLE));
    model_.Connect("host7", /*deferred=*/true);

    const std::string first = MessageOf([&] { model_.GetServer(); });
    EXPECT_TRUE(first.starts_with("Cannot connect to WMI namespace '\\\\host7\\root\\Tessaro'")) << first;
    // The scripted failure is used up: any new attempt would now succeed.
    const ComException second =
        Catch<ComException>([&] { model_.IsFeatureSupported(ServerFeature::HttpsRedirect); }, ComException(S_OK));
    // Other methods must raise the same stored message and HRESULT instead of trying again.
    EXPECT_EQ(second.GetMessage(), first);
    EXPECT_EQ(second.GetHResult(), HResultFromWin32(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(MessageOf([&] { model_.GetLatestFormatNumber(0); }), first);
    // No connection was counted and no update check started.
    EXPECT_EQ(scripted_.Connects(), 0u);
    EXPECT_TRUE(model_.updateChecks.empty());

    // A new Connect drops the stored failure, so the next use connects.
    model_.Connect("host7", /*deferred=*/true);
    EXPECT_EQ(model_.GetServer().GetRootPath(), "\\\\host7\\root");
    EXPECT_EQ(scripted_.Connects(), 1u);
}

// An empty version string makes the server appear not installed.
TEST_F(ModelTest, AStoredNotInstalledKeepsItsKindAndAFailedImmediateConnectStillDropsIt) {
    scripted_.SetVersion("");
    model_.Connect("", /*deferred=*/true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto missing =
            Catch<ServerNotInstalledException>([&] { model_.GetServer(); }, ServerNotInstalledException("?"));
        EXPECT_EQ(missing.GetMessage(), "Tessaro Server is not installed on the local computer");
    }
    // Asking twice reads the version instance only once, so the not-installed failure is stored
    // with its type.
    EXPECT_EQ(scripted_.provider.CountCalls("GetInstance Tessaro_VersionInfo=@"), 1u);

    // An immediate Connect that fails leaves the name and the (absent) session, but not the
    // stored failure: the next use tries the old name again.
    scripted_.SetVersion("3.4.9");
    // Version 3.4.9 is refused by an immediate connect, and the name stays empty.
    EXPECT_THROW(model_.Connect("other", /*deferred=*/false), SimpleException);
    EXPECT_EQ(model_.GetServerName(), "");
    scripted_.SetVersion("3.7");
    // The next use retries the local computer and now gets 3.7.
    EXPECT_EQ(model_.GetServer().GetRootPath(), "\\\\.\\root");
    EXPECT_TRUE(model_.IsFeatureSupported(ServerFeature::AuthorizationProfiles));
}

// A refused immediate connect must leave the earlier server, its session, the event log, the
// update checks and the recent list unchanged.
TEST_F(ModelTest, AFailedImmediateConnectKeepsThePreviousServer) {
    LoggingListener listener(log_, "L");
    model_.Subscribe(&listener);
    model_.Connect("alpha", /*deferred=*/false);
    RemoteServer* alpha = &model_.GetServer();

    scripted_.SetVersion("3.10.0");
    EXPECT_EQ(MessageOf([&] { model_.Connect("beta", /*deferred=*/false); }),
              "You are connecting to Tessaro Server 3.10.0. Tessaro Server Manager 3.9.1 can manage Tessaro Server 3.9 "
              "or older.");
    EXPECT_EQ(model_.GetServerName(), "alpha");
    EXPECT_EQ(&model_.GetServer(), alpha);
    EXPECT_EQ(alpha->GetRootPath(), "\\\\alpha\\root");
    // Two connections: alpha's, and beta's before its version was refused.
    EXPECT_EQ(scripted_.Connects(), 2u);
    EXPECT_EQ(log_, (std::vector<std::string>{"L: changed"}));
    EXPECT_EQ(model_.updateChecks.size(), 1u);
    EXPECT_EQ(RecentNames(), (std::vector<std::string>{"alpha"}));
}

// Recording must happen during Connect, with a last-use time between the two samples taken around
// it.
TEST_F(ModelTest, ImmediateConnectStartsTheUpdateCheckAndRecordsNamedServers) {
    const FILETIME before = GetSystemTimeAsFileTime();
    model_.Connect("SERVER1", /*deferred=*/false);
    const FILETIME after = GetSystemTimeAsFileTime();
    EXPECT_EQ(model_.updateChecks, (std::vector<std::string>{"3.9.1"}));
    const std::vector<RecentServer> recent = ListRecentServers();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].name, "SERVER1");
    EXPECT_GE(recent[0].lastUse, before);
    EXPECT_LE(recent[0].lastUse, after);
    // The stored time is also checked against the current UTC year from gmtime_r.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    EXPECT_EQ(FileTimeToSystemTime(recent[0].lastUse).wYear, utc.tm_year + 1900);

    // The local computer is never recorded.
    scripted_.SetVersion("3.8.1");
    // An empty name means the local computer, which gets an update check but no recent entry.
    model_.Connect("", /*deferred=*/false);
    EXPECT_EQ(model_.updateChecks, (std::vector<std::string>{"3.9.1", "3.8.1"}));
    EXPECT_EQ(RecentNames(), (std::vector<std::string>{"SERVER1"}));
}

// Even when the update check cannot start, the name, event, recent entry and session must all be
// in place before the error reaches the caller.
TEST_F(ModelTest, AFailingUpdateCheckIsRaisedAfterTheSwitchIsComplete) {
    LoggingListener listener(log_, "L");
    model_.Subscribe(&listener);
    model_.failUpdateCheck = true;
    EXPECT_EQ(MessageOf([&] { model_.Connect("server2", /*deferred=*/false); }), "The update check cannot start.");
    EXPECT_EQ(model_.GetServerName(), "server2");
    EXPECT_EQ(log_, (std::vector<std::string>{"L: changed"}));
    EXPECT_EQ(RecentNames(), (std::vector<std::string>{"server2"}));
    EXPECT_EQ(model_.GetServer().GetRootPath(), "\\\\server2\\root");
    EXPECT_EQ(scripted_.Connects(), 1u);
}

// A server change reaches every listener in order, and listener exceptions must not stop the rest
// or leave Connect.
TEST_F(ModelTest, EveryListenerHearsServerChangesInOrderEvenAfterOneThrows) {
    LoggingListener a(log_, "A"), b(log_, "B"), c(log_, "C");
    a.then = [] { throw SimpleException::FromText("listener A failed"); };
    b.then = [] { throw ComException(E_FAIL); };
    for (IcModelEvents* listener : std::initializer_list<IcModelEvents*>{&a, &b, &c}) model_.Subscribe(listener);

    // The deferred and the immediate connect each raise one round of events.
    EXPECT_NO_THROW(model_.Connect("", /*deferred=*/true));
    EXPECT_NO_THROW(model_.Connect("", /*deferred=*/false));
    EXPECT_EQ(log_, (std::vector<std::string>{"A: changed", "B: changed", "C: changed", "A: changed", "B: changed",
                                              "C: changed"}));
}

// Notify tells every listener, then rethrows the first failure, which is A's rather than B's.
TEST_F(ModelTest, OtherEventsTellEveryoneThenRaiseTheFirstFailure) {
    LoggingListener a(log_, "A"), b(log_, "B"), c(log_, "C");
    a.then = [] { throw SimpleException::FromText("listener A failed"); };
    b.then = [] { throw SimpleException::FromText("listener B failed"); };
    model_.Subscribe(&a);
    model_.Subscribe(&b);
    model_.Subscribe(&c);
    EXPECT_EQ(MessageOf([&] { model_.Notify([](IcModelEvents& l) { l.OnRepositoryAdded("repo"); }); }),
              "listener A failed");
    EXPECT_EQ(log_, (std::vector<std::string>{"A: added repo", "B: added repo", "C: added repo"}));
}

TEST_F(ModelTest, ListenersMayComeAndGoWhileAnEventIsRaised) {
    LoggingListener a(log_, "A"), b(log_, "B"), c(log_, "C"), d(log_, "D");
    model_.Subscribe(&a);
    model_.Subscribe(&b);
    model_.Subscribe(&c);
    model_.Subscribe(&b); // already there: stays in its place, told once
    model_.Unsubscribe(&d); // unknown: ignored
    // A leaves, removes C before C is told, and brings D, which hears only later events.
    a.then = [&] {
        model_.Unsubscribe(&a);
        model_.Unsubscribe(&c);
        model_.Subscribe(&d);
    };
    model_.Connect("", /*deferred=*/true);
    // Only A and B hear the first event: C was removed before its turn, and D was added during it.
    EXPECT_EQ(log_, (std::vector<std::string>{"A: changed", "B: changed"}));

    log_.clear();
    model_.Connect("", /*deferred=*/true);
    // The next event reaches the listeners as they stand after that change.
    EXPECT_EQ(log_, (std::vector<std::string>{"B: changed", "D: changed"}));

    // A null listener is refused with E_POINTER.
    EXPECT_EQ(Catch<ComException>([&] { model_.Subscribe(nullptr); }, ComException(S_OK)).GetHResult(), E_POINTER);
}

#ifdef TESSARO_HAVE_PROVIDER
// The local real server must report compression and the newest format numbers, 8 for FSFS and 108
// for the other type.
TEST(ModelRealProvider, ConnectsToTheLocalServerAndAnswersForIt) {
    session_test::InProcessServer running;
    TestModel model;
    model.Connect("", /*deferred=*/false);
    EXPECT_TRUE(model.IsFeatureSupported(ServerFeature::RepositoryCompression));
    EXPECT_EQ(model.GetLatestFormatNumber(kRepositoryTypeFsfs), 8);
    EXPECT_EQ(model.GetLatestFormatNumber(kRepositoryTypeHalyxSlave), 108);
    ASSERT_EQ(model.updateChecks.size(), 1u);
    // The update check receives the version string the server reports.
    EXPECT_EQ(model.updateChecks[0], model.GetServer().GetVersionString());
}

// A computer that is not set up fails identically on every use, names the computer in the message,
// and is not recorded as recent.
TEST(ModelRealProvider, AnUninitialisedRootFailsTheSameWayTwice) {
    session_test::InProcessServer uninstalled(/*installed=*/false);
    TestModel model;
    model.Connect("buildhost", /*deferred=*/true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(Catch<ServerNotInstalledException>([&] { model.GetServer(); }, ServerNotInstalledException("?"))
                      .GetMessage(),
                  "Tessaro Server is not installed on the computer 'buildhost'");
    }
    EXPECT_TRUE(RecentNames().empty());
}
#endif

} // namespace
