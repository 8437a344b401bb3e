/*
 * Tests the model's update check. Each connection asks a local HTTP service about the server's
 * version and keeps the parsed answer. An answer overtaken by a newer connection is dropped, a
 * registry switch turns the check off, and an unreachable service or a closing model ends it. The
 * fixture sends the check's outcome through a queued user-interface dispatcher that the tests
 * pump, and counts OnUpdateInfoChanged to know when an outcome was told. The last tests call the
 * response reader, the naming of download failures and the vendor page address directly.
 */
#include "manager/client/model.h"
#include "manager/client/update_check.h"
#include "manager/client/user_settings.h"
#include "platform/base/ui_thread.h"
#include "platform/base/win32_error.h"
#include "platform/registry/registry.h"
#include "local_http_server.h"
#include "session_fixtures.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using testing_support::LocalHttpServer;

namespace {

constexpr const char* kUpdateA =
    "<Response><Update><Version>4.0.0</Version><Date>134129520000000000</Date>"
    "<LearnMore>/news/4.0.html</LearnMore><Download>/download/4.0</Download></Update></Response>";
// Differs from kUpdateA only in its version and paths, so a test can tell which answer was kept.
constexpr const char* kUpdateB =
    "<Response><Update><Version>4.1.0</Version><Date>134129520000000000</Date>"
    "<LearnMore>/news/4.1.html</LearnMore><Download>/download/4.1</Download></Update></Response>";
constexpr const char* kNoUpdate = "<?xml version=\"1.0\"?><Response/>";
// The message of every answer the reader cannot turn into a result.
constexpr const char* kParseFailure = "failed to parse server response.";

struct UpdateInfoCounter final : IcModelEvents {
    void OnUpdateInfoChanged() override { ++changes; }
    int changes = 0;
};

class UpdateCheck : public ::testing::Test {
protected:
    UpdateCheck() {
        // Outcomes are posted to this queued dispatcher and are told only when a test pumps it
        // with RunUntil.
        platform::SetUiDispatcher(&ui);
        model.Subscribe(&counter);
    }
    ~UpdateCheck() override {
        model.Unsubscribe(&counter);
        platform::SetUiDispatcher(nullptr);
    }

    /// Starts the update service the model asks from now on.
    void Serve(LocalHttpServer::Handler handler) {
        service = std::make_unique<LocalHttpServer>(std::move(handler));
        // The service's address reaches the model through kUpdateServiceUrlVariable, set for the
        // fixture's lifetime. A later Serve replaces both the server and the variable.
        serviceUrl.emplace(kUpdateServiceUrlVariable, service->Url("/server/UpdateCheck.ashx"));
    }
    void ServeAlways(LocalHttpServer::Answer answer) {
        Serve([answer](const std::string&) { return answer; });
    }

    void Connect(const std::string& version) {
        // The scripted server's version decides the Version parameter the request carries.
        server.SetVersion(version);
        model.Connect("", false);
    }
    /// Pumps the user-interface thread until the check's outcome was told.
    bool WaitForOutcome() {
        return ui.RunUntil([&] { return counter.changes > 0; }, 10s);
    }
    bool WaitForRequests(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        // This polls the service's request log without pumping the dispatcher, so any answer stays
        // queued and untold.
        while (service->Requests().size() < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return service->Requests().size() >= count;
    }

    testing_support::TempRoot root;
    session_test::ScriptedServer server;
    platform::QueuedUiDispatcher ui;
    std::unique_ptr<LocalHttpServer> service;
    std::optional<testing_support::ScopedEnv> serviceUrl;
    CModel model;
    UpdateInfoCounter counter;
};

} // namespace

TEST_F(UpdateCheck, EachConnectionAsksTheServiceWithTheServerVersionAndKeepsTheAnswer) {
    const struct {
        LocalHttpServer::Answer answer;
        std::uint32_t status;
        std::string version;
        std::string message;
    } cases[] = {
        {{200, kNoUpdate}, UpdateRequestResult::NoUpdate, "", ""},
        {{200, kUpdateA}, UpdateRequestResult::UpdateAvailable, "4.0.0", ""},
        {{200, "<Response><Update><Version>4.0.0</Version><Date>134129520000000000</Date>"
               "<LearnMore>/news/4.0.html</LearnMore></Update></Response>"},
         UpdateRequestResult::CheckFailed, "", kParseFailure},
        {{404, "<html>gone</html>"}, UpdateRequestResult::CheckFailed, "", "unexpected server response. (0x800C0006)"},
        {{503, "busy"}, UpdateRequestResult::CheckFailed, "", "unexpected server response. (0x800C0007)"},
    };
    LocalHttpServer::Answer current;
    // One service answers every case, and current is swapped before each connection. That is why
    // the request count must equal the number of cases.
    Serve([&current](const std::string&) { return current; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.body);
        current = c.answer;
        // The counter is reset so that WaitForOutcome waits for this connection's outcome.
        counter.changes = 0;
        Connect("3.9.1");
        ASSERT_TRUE(WaitForOutcome());
        const UpdateRequestResult& info = model.GetUpdateInfo();
        EXPECT_EQ(info.status, c.status);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.errorMessage, c.message);
    }
    EXPECT_EQ(service->Requests().back(), "/server/UpdateCheck.ashx?Version=3.9.1");
    EXPECT_EQ(service->Requests().size(), std::size(cases));
}

TEST_F(UpdateCheck, AnUpdateKeepsItsPathsAndItsDateInLocalTime) {
    // In POSIX TZ syntax "UTC-2" is two hours east of UTC. tzset applies it before the date is
    // converted to local time.
    testing_support::ScopedEnv zone("TZ", "UTC-2");
    tzset();
    ServeAlways({200, kUpdateA});
    Connect("3.8.0");
    ASSERT_TRUE(WaitForOutcome());
    const UpdateRequestResult& info = model.GetUpdateInfo();
    EXPECT_EQ(info.informationPath, "/news/4.0.html");
    EXPECT_EQ(info.downloadPath, "/download/4.0");
    // releaseDate is set only when the answer's date converts.
    ASSERT_TRUE(info.releaseDate);
    EXPECT_EQ(info.releaseDate->wYear, 2026);
    EXPECT_EQ(info.releaseDate->wDay, 15);
    EXPECT_EQ(info.releaseDate->wHour, 14);
    EXPECT_EQ(service->Requests(), std::vector<std::string>{"/server/UpdateCheck.ashx?Version=3.8.0"});
}

TEST_F(UpdateCheck, OnlyTheAnswerToTheLastOfTwoQuickConnectionsIsKept) {
    // The first answer is slow, so the second request arrives while it still runs.
    Serve([](const std::string& target) -> LocalHttpServer::Answer {
        // The 3.8.0 request is answered after 1.5 s, so the 3.9.1 request overtakes it.
        if (target.ends_with("3.8.0")) return {200, kUpdateA, 1500ms};
        return {200, kUpdateB};
    });
    Connect("3.8.0");
    ASSERT_TRUE(WaitForRequests(1));
    Connect("3.9.1");
    ASSERT_TRUE(WaitForOutcome());
    // Pumping two more seconds lets the slow answer arrive. It must not be told, which leaves
    // exactly one change.
    ui.RunUntil([] { return false; }, 2000ms);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(model.GetUpdateInfo().version, "4.1.0");
}

TEST_F(UpdateCheck, AnAnswerReadyButNotYetToldIsDroppedByTheNextConnection) {
    // Both requests name the same URL and both answers arrive before the user-interface thread
    // looks: still only the second is told.
    ServeAlways({200, kUpdateA});
    Connect("3.9.1");
    ASSERT_TRUE(WaitForRequests(1));
    // The pause lets the first answer come back and wait in the queue before the second
    // connection, which must drop it.
    std::this_thread::sleep_for(300ms);
    Connect("3.9.1");
    ASSERT_TRUE(WaitForRequests(2));
    ASSERT_TRUE(WaitForOutcome());
    ui.RunUntil([] { return false; }, 300ms);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(model.GetUpdateInfo().status, UpdateRequestResult::UpdateAvailable);
}

TEST_F(UpdateCheck, DisabledCheckMakesNoRequest) {
    ServeAlways({200, kUpdateA});
    // Writes DisableUpdateCheck = 1 under the user settings key. With it set, the connection makes
    // no request, tells nothing and leaves the status Unknown.
    platform::registry::Key key;
    ASSERT_EQ(platform::registry::Key::Create(platform::registry::Hive::CurrentUser, kUserSettingsKeyPath,
                                              platform::registry::Access::ReadWrite, key),
              ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("DisableUpdateCheck", 1), ERROR_SUCCESS);
    Connect("3.9.1");
    ui.RunUntil([] { return false; }, 500ms);
    EXPECT_TRUE(service->Requests().empty());
    EXPECT_EQ(counter.changes, 0);
    EXPECT_EQ(model.GetUpdateInfo().status, UpdateRequestResult::Unknown);

    // A switch that cannot be read is the check's failure, told at once.
    ASSERT_EQ(key.SetString("DisableUpdateCheck", "1"), ERROR_SUCCESS);
    Connect("3.9.1");
    // The failure is told during Connect itself, without pumping, so the count is already 1.
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(model.GetUpdateInfo().status, UpdateRequestResult::CheckFailed);
    // rfind at position 0 checks only a prefix, because the message goes on with details.
    EXPECT_EQ(model.GetUpdateInfo().errorMessage.rfind("Cannot read configuration parameter 'DisableUpdateCheck'", 0), 0u)
        << model.GetUpdateInfo().errorMessage;
    EXPECT_TRUE(service->Requests().empty());
}

TEST_F(UpdateCheck, UnreachableServiceIsAConnectionError) {
    // The temporary root points the check at a loopback port where nothing listens.
    Connect("3.9.1");
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(model.GetUpdateInfo().status, UpdateRequestResult::CheckFailed);
    EXPECT_EQ(model.GetUpdateInfo().errorMessage, "connection error. (0x800C0004)");
}

TEST_F(UpdateCheck, ClosingTheModelGivesUpARunningCheck) {
    ServeAlways({200, kUpdateA, 20s});
    // A separate model whose check waits on a 20 s answer. Destroying it must not wait for that
    // answer, so three seconds is the bound.
    auto other = std::make_unique<CModel>();
    other->Connect("", false);
    ASSERT_TRUE(WaitForRequests(1));
    const auto start = std::chrono::steady_clock::now();
    other.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Each document is written to a file and read. Only an Update directly under Response counts, a
// Version nested deeper is ignored, and CDATA joins the surrounding text. Among the failures, a
// Date of 18446744073709551615 is a number that does not convert.
TEST(UpdateResponse, DocumentsAreReadByTheRules) {
    const struct {
        const char* document;
        std::uint32_t status;
        const char* version;
    } cases[] = {
        {"<Response/>", UpdateRequestResult::NoUpdate, ""},
        {"<Response><News>x<Update/></News></Response>", UpdateRequestResult::NoUpdate, ""},
        {"<Response><Update><Version>4.<![CDATA[2]]>.0</Version><Extra><Version>9</Version></Extra>"
         "<Date>134129520000000000</Date><LearnMore>/a</LearnMore><Download>/b</Download></Update></Response>",
         UpdateRequestResult::UpdateAvailable, "4.2.0"},
        // An update needs every part, a date that converts, and text only inside its parts.
        {"<Response><Update/></Response>", UpdateRequestResult::CheckFailed, ""},
        {"<Response><Update><Version>4</Version><Date>soon</Date><LearnMore>/a</LearnMore>"
         "<Download>/b</Download></Update></Response>",
         UpdateRequestResult::CheckFailed, ""},
        {"<Response><Update><Version>4</Version><Date>18446744073709551615</Date><LearnMore>/a</LearnMore>"
         "<Download>/b</Download></Update></Response>",
         UpdateRequestResult::CheckFailed, ""},
        {"<Response><Update><Version><b>4</b></Version><Date>134129520000000000</Date><LearnMore>/a</LearnMore>"
         "<Download>/b</Download></Update></Response>",
         UpdateRequestResult::CheckFailed, ""},
        {"<Answer/>", UpdateRequestResult::CheckFailed, ""},
        {"not xml at all", UpdateRequestResult::CheckFailed, ""},
        {"", UpdateRequestResult::CheckFailed, ""},
    };
    testing_support::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const UpdateRequestResult result = ReadUpdateResponse(folder.write("answer.xml", c.document).string());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.version, c.version);
        // Every failed read carries the same parse message, and a successful one carries none.
        EXPECT_EQ(result.errorMessage, c.status == UpdateRequestResult::CheckFailed ? kParseFailure : "");
    }
    // A file that does not exist fails the same way as a bad document.
    EXPECT_EQ(ReadUpdateResponse((folder.path() / "missing.xml").string()).errorMessage, kParseFailure);
}

TEST(UpdateResponse, FailedDownloadsAreNamedByKind) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x800C0002, "unexpected server response. (0x800C0002)"},
        {0x800C0019, "unexpected server response. (0x800C0019)"},
        {0x800C0003, "connection error. (0x800C0003)"},
        {0x800C0300, "connection error. (0x800C0300)"},
        {0x800C0009, "Authentication is required to access this resource. (0x800C0009)"},
        {0x80070005, "Access is denied. (0x80070005)"},
    };
    for (const auto& [code, message] : cases) {
        // Each message is the text for the kind of failure followed by the code in hex, in
        // parentheses.
        const UpdateRequestResult result = DownloadFailureResult(HResult(code));
        EXPECT_EQ(result.status, UpdateRequestResult::CheckFailed);
        EXPECT_EQ(result.errorMessage, message);
    }
}

TEST(UpdateResponse, VendorPagesAreHttpsAddressesOnTheVendorsServer) {
    // The leading slash is optional and spaces are percent-encoded, while the query is kept as
    // given.
    EXPECT_EQ(VendorPageUrl("/news/what is new.html?from=3.9"),
              std::string("https://") + kVendorWebHost + "/news/what%20is%20new.html?from=3.9");
    EXPECT_EQ(VendorPageUrl("download/4.0"), std::string("https://") + kVendorWebHost + "/download/4.0");
}
