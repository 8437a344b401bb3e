// The start page resource filled from state snapshots: which panels show and what they say.

#include "manager/snapin/start_page.h"

#include "manager/client/exception.h"
#include "manager/resources/resources.h"
#include "platform/html/html_document.h"
#include "platform/ui/html_browser.h"
#include "tests/manager/snapin/qt_application.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

/// The document of a view as the root reaches it, over a parsed page.
class PageDocument final : public platform::ComObject<IHtmlDocument> {
public:
    // Like the root item test's wrapper, except that the two getters report S_FALSE for a missing
    // element.
    explicit PageDocument(platform::HtmlDocument& document) : document_(document) {}
    HRESULT GetTitle(std::string& title) override {
        title = document_.Title();
        return S_OK;
    }
    HRESULT HasElement(const std::string& id) override { return document_.HasElement(id) ? S_OK : S_FALSE; }
    HRESULT GetClassName(const std::string& id, std::string& name) override {
        name = document_.ClassName(id).value_or("");
        // The name is set to empty either way; only the result tells a missing element from an
        // empty class.
        return document_.HasElement(id) ? S_OK : S_FALSE;
    }
    HRESULT SetClassName(const std::string& id, const std::string& name) override {
        return document_.SetClassName(id, name) ? S_OK : S_FALSE;
    }
    HRESULT GetInnerText(const std::string& id, std::string& text) override {
        text = document_.InnerText(id).value_or("");
        return document_.HasElement(id) ? S_OK : S_FALSE;
    }
    HRESULT SetInnerText(const std::string& id, const std::string& text) override {
        return document_.SetInnerText(id, text) ? S_OK : S_FALSE;
    }
    HRESULT CallFunction(const std::string& name, const std::vector<std::string>& arguments) override {
        return document_.CallFunction(name, arguments);
    }

private:
    platform::HtmlDocument& document_;
};

std::string StartPageResource() {
    // Read from the Qt resource. EXPECT lets a failed open return an empty string, which SetUp
    // then stops on.
    QFile file(QStringLiteral(":/res/209"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

// Every service is at state 4 with start mode 2. The counts 5, 3 and 2, the URL and the version
// are the texts the "running" case expects back; access logging is on and operational logging is
// off.
RootState RunningServer() {
    RootState state;
    state.connected = true;
    state.httpState = 4;
    state.halyxState = 4;
    state.halyxStartMode = 2;
    state.jobServicePresent = true;
    state.jobState = 4;
    state.jobStartMode = 2;
    state.settings.url = "http://srv1:8080/svn/";
    state.serverVersion = "3.9.1";
    state.repositoriesCount = 5;
    state.usersCount = 3;
    state.groupsCount = 2;
    state.settings.accessLogging = true;
    state.settings.operationalLogging = false;
    return state;
}

// Only the connection flag, error kind and message are set; every other field keeps its default.
RootState Failed(RootErrorKind kind, std::string message) {
    RootState state;
    state.connected = false;
    state.errorKind = kind;
    state.errorMessage = std::move(message);
    return state;
}

// rendered pairs an element id with whether it must be shown; texts pairs an id with its expected
// inner text.
struct PageCase {
    const char* name;
    RootState state;
    bool standalone;
    UpdateLine update;
    std::vector<std::pair<const char*, bool>> rendered;
    std::vector<std::pair<const char*, const char*>> texts;
};

// By default the new version and the failure text are empty and the update check is not disabled.
UpdateLine Update(std::uint32_t status, std::string version = {}, std::string failure = {}, bool disabled = false) {
    UpdateLine line;
    line.status = status;
    line.newVersion = std::move(version);
    line.failureMessage = std::move(failure);
    line.checkDisabled = disabled;
    return line;
}

template <class F>
RootState With(F&& change) {
    RootState state = RunningServer();
    change(state);
    return state;
}

std::vector<PageCase> PageCases() {
    // None of the five error panels may show in any case of the first list; they are appended to
    // each case below.
    const std::vector<std::pair<const char*, bool>> noErrorPanels{
        {"error", false}, {"error-rpc", false}, {"error-access-denied", false}, {"error-broken-wmi", false},
        {"error-not-installed", false}};
    std::vector<PageCase> cases{
        {"running",
         RunningServer(),
         true,
         {},
         {{"server-status", true}, {"server-info", true}, {"halyxsvc-state-available", true},
          {"halyxsvc-disabled", false}, {"jobsvc-state-available", true}, {"subversion-auth", true},
          {"subversion-auth-error", false}, {"windows-auth", false}, {"repositories-info", true},
          {"repositories-info-error", false}, {"access-logging-enabled", true}, {"access-logging-disabled", false},
          {"operational-logging-enabled", false}, {"operational-logging-disabled", true},
          {"bottom_links_w_version", true}, {"bottom_links_wo_version", false}, {"updates-available-info", false},
          {"updates-check-failure", false}, {"updates-check-disabled", false}},
         {{"state", "running"}, {"halyxsvc-state", "running"}, {"jobsvc-state", "running"}, {"users", "3"},
          {"groups", "2"}, {"repositories-info-count", "5"}, {"tsro_server_ver", "3.9.1"},
          {"url", "http://srv1:8080/svn/"}}},
        {"stopped, HALYX on demand",
         With([](RootState& s) {
             // Start mode 3 keeps HALYX's state line showing "stopped" rather than the disabled
             // panel.
             s.httpState = 1;
             s.halyxState = 1;
             s.halyxStartMode = 3;
             s.jobState = 1;
         }),
         true,
         {},
         {{"halyxsvc-state-available", true}, {"halyxsvc-disabled", false}},
         {{"state", "stopped"}, {"halyxsvc-state", "stopped"}, {"jobsvc-state", "stopped"}}},
        {"HALYX disabled and stopped",
         With([](RootState& s) {
             // The disabled panel needs both start mode 4 and a stopped service. The next case
             // keeps state 4 with mode 4 and shows the running state instead.
             s.halyxState = 1;
             s.halyxStartMode = 4;
         }),
         true,
         {},
         {{"halyxsvc-state-available", false}, {"halyxsvc-disabled", true}},
         {}},
        {"HALYX disabled but still running shows its state",
         With([](RootState& s) { s.halyxStartMode = 4; }),
         true,
         {},
         {{"halyxsvc-state-available", true}, {"halyxsvc-disabled", false}},
         {{"halyxsvc-state", "running"}}},
        {"no background jobs",
         With([](RootState& s) { s.jobServicePresent = false; }),
         true,
         {},
         {{"jobsvc-state-available", false}, {"server-info", true}},
         {}},
        {"job service disabled",
         With([](RootState& s) {
             // A disabled job service shows "disabled" as its state text; it has no separate
             // panel.
             s.jobState = 1;
             s.jobStartMode = 4;
         }),
         true,
         {},
         {{"jobsvc-state-available", true}},
         {{"jobsvc-state", "disabled"}}},
        {"odd service states",
         With([](RootState& s) {
             // Values outside the expected states: HTTP at 7 reads "paused", while HALYX at 0 and
             // jobs at 8 read "unexpected".
             s.httpState = 7;
             s.halyxState = 0;
             s.jobState = 8;
         }),
         true,
         {},
         {},
         {{"state", "paused"}, {"halyxsvc-state", "unexpected"}, {"jobsvc-state", "unexpected"}}},
        {"Windows authentication",
         With([](RootState& s) {
             // Windows authentication hides both Subversion panels and shows basic and integrated
             // authentication as separate on or off lines.
             s.settings.windowsAuthentication = true;
             s.settings.windowsBasic = false;
             s.settings.windowsIntegrated = true;
         }),
         true,
         {},
         {{"windows-auth", true}, {"subversion-auth", false}, {"subversion-auth-error", false},
          {"basic-auth-enabled", false}, {"basic-auth-disabled", true}, {"integrated-auth-enabled", true},
          {"integrated-auth-disabled", false}, {"basic-auth-unencrypted", false}},
         {}},
        {"Windows basic authentication over plain HTTP",
         With([](RootState& s) {
             // The unencrypted warning needs basic authentication with useSecureConnection off;
             // the next case turns on the secure connection and the warning goes away.
             s.settings.windowsAuthentication = true;
             s.settings.windowsBasic = true;
             s.settings.useSecureConnection = false;
         }),
         true,
         {},
         {{"windows-auth", true}, {"basic-auth-enabled", true}, {"basic-auth-unencrypted", true}},
         {}},
        {"Windows basic authentication over HTTPS",
         With([](RootState& s) {
             s.settings.windowsAuthentication = true;
             s.settings.windowsBasic = true;
             s.settings.useSecureConnection = true;
         }),
         true,
         {},
         {{"windows-auth", true}, {"basic-auth-enabled", true}, {"basic-auth-unencrypted", false}},
         {}},
        {"accounts and repositories unreadable",
         With([](RootState& s) {
             // Each read error swaps its info panel for an error panel carrying the exception's
             // text, while server-info still shows.
             s.accountsError = SimpleException::FromText("users are locked").Clone();
             s.repositoriesError = SimpleException::FromText("repositories root is gone").Clone();
         }),
         true,
         {},
         {{"subversion-auth-error", true}, {"subversion-auth", false}, {"repositories-info-error", true},
          {"repositories-info", false}, {"server-info", true}},
         {{"subversion-auth-error-message", "users are locked"},
          {"repositories-info-error-message", "repositories root is gone"}}},
        {"update available",
         RunningServer(),
         true,
         Update(UpdateLine::Available, "3.9.2"),
         {{"updates-available-info", true}, {"updates-check-failure", false}, {"updates-check-disabled", false}},
         {{"updates-available-ver", "3.9.2"}}},
        {"update check failed",
         RunningServer(),
         true,
         Update(UpdateLine::CheckFailed, {}, "no route"),
         {{"updates-available-info", false}, {"updates-check-failure", true}},
         {{"updates-check-failure-msg", "no route"}}},
        {"update check switched off wins over a result",
         RunningServer(),
         true,
         Update(UpdateLine::Available, "3.9.2", {}, true),
         {{"updates-available-info", false}, {"updates-check-disabled", true}},
         {}},
        {"up to date",
         RunningServer(),
         true,
         Update(UpdateLine::UpToDate),
         {{"updates-available-info", false}, {"updates-check-failure", false}, {"updates-check-disabled", false}},
         {}},
    };
    // Adds the all-hidden error panels after each case's own entries, so a case cannot override
    // them.
    for (PageCase& c : cases)
        c.rendered.insert(c.rendered.end(), noErrorPanels.begin(), noErrorPanels.end());

    struct Failure {
        RootErrorKind kind;
        const char* panel;
        const char* message;
    };
    const Failure failures[] = {
        {RootErrorKind::Generic, "error", "error-message"},
        {RootErrorKind::Rpc, "error-rpc", "error-rpc-message"},
        {RootErrorKind::AccessDenied, "error-access-denied", "error-access-denied-message"},
        {RootErrorKind::BrokenProvider, "error-broken-wmi", "error-broken-wmi-message"},
    };
    // For each failure kind: its own panel shows and the others hide, its message element gets the
    // text, the status block hides, and the bottom links switch to the row without a version.
    for (const Failure& failure : failures) {
        PageCase c{failure.panel, Failed(failure.kind, "it broke"), true, {}, {}, {{failure.message, "it broke"}}};
        for (const char* panel : {"error", "error-rpc", "error-access-denied", "error-broken-wmi", "error-not-installed"})
            c.rendered.emplace_back(panel, std::string(panel) == failure.panel);
        c.rendered.insert(c.rendered.end(), {{"server-status", false},
                                             {"bottom_links_w_version", false},
                                             {"bottom_links_wo_version", true}});
        cases.push_back(std::move(c));
    }
    // Not installed hides both bottom link rows in either mode; only the standalone console shows
    // the link to another computer.
    for (bool standalone : {true, false}) {
        cases.push_back({standalone ? "not installed, standalone" : "not installed, extension",
                         Failed(RootErrorKind::NotInstalled, "not here"),
                         standalone,
                         {},
                         {{"error-not-installed", true}, {"error", false}, {"error-rpc", false},
                          {"connect-to-link", standalone}, {"server-status", false},
                          {"bottom_links_w_version", false}, {"bottom_links_wo_version", false}},
                         {}});
    }
    return cases;
}

class StartPageTest : public testing::Test {
protected:
    void SetUp() override {
        // The resource strings are registered before any test fills the page.
        manager_resources::EnsureStringsRegistered();
        html_ = StartPageResource();
        ASSERT_FALSE(html_.empty());
    }
    std::string html_;
};

TEST_F(StartPageTest, ResourceHasEveryElementAndLink) {
    platform::HtmlDocument page;
    ASSERT_EQ(platform::HtmlDocument::Parse(html_, page), S_OK);
    EXPECT_EQ(page.Title(), "loaded");
    for (const char* id :
         {"server-status", "server-info", "state", "halyxsvc-state-block", "halyxsvc-state-available", "halyxsvc-state",
          "halyxsvc-disabled", "jobsvc-state-block", "jobsvc-state-available", "jobsvc-state", "update-info-block",
          "updates-available-info", "updates-available-ver", "updates-check-failure", "updates-check-failure-msg",
          "updates-check-disabled", "url", "access-logging-enabled", "access-logging-disabled",
          "operational-logging-enabled", "operational-logging-disabled", "subversion-auth", "users", "groups",
          "subversion-auth-error", "subversion-auth-error-message", "windows-auth", "basic-auth-enabled",
          "basic-auth-disabled", "basic-auth-unencrypted", "integrated-auth-enabled", "integrated-auth-disabled", "repositories-info",
          "repositories-info-count", "repositories-info-error", "repositories-info-error-message", "error",
          "error-message", "error-rpc", "error-rpc-message", "error-access-denied", "error-access-denied-message",
          "error-broken-wmi", "error-broken-wmi-message", "error-not-installed", "connect-to-link",
          "bottom_links_wo_version", "bottom_links_w_version", "tsro_server_ver"})
        EXPECT_TRUE(page.HasElement(id)) << id;
    // The page must declare exactly these two script functions, in this order.
    EXPECT_EQ(page.Functions(), (std::vector<std::string>{"hideChildPanels", "selectPanel"}));
    for (const char* link :
         {"tessaro://Browse/", "tessaro://CreateUser/", "tessaro://CreateGroup/", "tessaro://CreateRepository/",
          "tessaro://ImportRepository/", "tessaro://ProvideFeedback/", "tessaro://SubscribeForUpdates/",
          "tessaro://VersionInfo/", "tessaro://OpenEventViewer/", "tessaro://ConfigureLogging/",
          "tessaro://ConfigureAuth/", "tessaro://ServerUpdate/", "tessaro://ConnectToComputer/",
          "tessaro://EnableHalyxService/"})
        EXPECT_NE(html_.find(std::string("href=\"") + link + "\""), std::string::npos) << link;
    for (const char* text :
         {"HALYX service is", "Background Job service is", "Update to the Tessaro Server", "is available.",
          "Details...", "Failed to check for software updates:", "Software update notifications are", "Server URL is",
          "Error logging is", "Open Event Viewer...", "Configure logging...", "Subversion Authentication",
          "Create new user...", "Create new group...", "Configure authentication options...",
          "Management console is unable to read users and groups information", "Windows Authentication",
          "Basic authentication is", "System account passwords travel unencrypted over HTTP.",
          "Integrated Windows authentication is", "Create new repository...",
          "Import existing repository...", "Management console is unable to access repositories",
          "Please check server name and firewall settings.",
          "Please check the credentials and server security settings.",
          "Most likely this error is caused by corrupted WMI infrastructure on the server.",
          "Tessaro Server is not installed on the target computer", "Connect to another computer...",
          "Subscribe for Updates", "Provide Feedback", "Enable..."})
        EXPECT_NE(html_.find(text), std::string::npos) << text;
}

TEST_F(StartPageTest, PanelsFollowTheState) {
    for (const PageCase& c : PageCases()) {
        SCOPED_TRACE(c.name);
        platform::HtmlDocument page;
        // Each case parses a fresh page so that panels set by one fill cannot carry over into the
        // next.
        ASSERT_EQ(platform::HtmlDocument::Parse(html_, page), S_OK);
        PageDocument document(page);
        FillStartPage(document, c.state, c.standalone, c.update);
        for (const auto& [id, rendered] : c.rendered) EXPECT_EQ(page.IsRendered(id), rendered) << id;
        for (const auto& [id, text] : c.texts) EXPECT_EQ(page.InnerText(id).value_or("<missing>"), text) << id;
    }
}

// The console's view of the page: system passwords over plain HTTP carry their warning.
TEST_F(StartPageTest, PlainHttpWarningIsShownInTheConsolesView) {
    // A widget needs an application object before it can be created.
    EnsureApplication();
    platform::HtmlDocument page;
    ASSERT_EQ(platform::HtmlDocument::Parse(html_, page), S_OK);
    PageDocument document(page);
    FillStartPage(document, With([](RootState& s) {
                      s.settings.windowsAuthentication = true;
                      s.settings.windowsBasic = true;
                      s.settings.useSecureConnection = false;
                  }),
                  true, {});
    // Link clicks in this view are ignored; only the rendered text and picture matter here.
    platform::HtmlBrowser view([](const std::string&) {});
    view.resize(760, 560);
    view.ShowDocument(page.Rendering(), "qrc:/res/209");
    EXPECT_TRUE(view.toPlainText().contains("System account passwords travel unencrypted over HTTP."));
    view.show();
    // A few event passes let the widget lay out and paint before it is grabbed.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // The picture is saved as a test artifact; only the success of the save is checked.
    std::filesystem::create_directories(ARTIFACTS_DIR);
    const std::string picture = (std::filesystem::path(ARTIFACTS_DIR) / "start_page_plain_http_warning.png").string();
    EXPECT_TRUE(view.grab().save(QString::fromStdString(picture))) << picture;
}

TEST_F(StartPageTest, FillingAgainSwitchesFromErrorToRunning) {
    platform::HtmlDocument page;
    ASSERT_EQ(platform::HtmlDocument::Parse(html_, page), S_OK);
    PageDocument document(page);
    // Fills the same document twice: the second fill must hide the error panel and the
    // version-less links that the first one showed.
    FillStartPage(document, Failed(RootErrorKind::AccessDenied, "denied"), true, {});
    FillStartPage(document, RunningServer(), true, {});
    EXPECT_TRUE(page.IsRendered("server-info"));
    EXPECT_TRUE(page.IsRendered("bottom_links_w_version"));
    EXPECT_FALSE(page.IsRendered("bottom_links_wo_version"));
    EXPECT_FALSE(page.IsRendered("error-access-denied"));
}

TEST_F(StartPageTest, FailuresOfTheFill) {
    struct Case {
        const char* name;
        std::string html;
        UpdateLine update;
        std::string message;
    };
    const Case cases[] = {
        {"unknown update status", html_, Update(7), "Unknown update request status: 7"},
        {"page without its scripts", "<html><body><div id=\"state\"></div><div id=\"halyxsvc-disabled\"></div></body></html>",
         {}, "Cannot get script object"},
    };
    // Each case expects FillStartPage to throw: an update status of 7 is rejected with its number
    // in the message, and a page without the script functions cannot be filled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HtmlDocument page;
        ASSERT_EQ(platform::HtmlDocument::Parse(c.html, page), S_OK);
        PageDocument document(page);
        try {
            FillStartPage(document, RunningServer(), true, c.update);
            // Reached only when the fill returns normally, which counts as a failure.
            ADD_FAILURE() << "no failure";
        } catch (const Exception& error) {
            EXPECT_EQ(error.GetMessage(), c.message);
        }
    }
}

TEST(StartPageErrors, KindsOfRefreshFailures) {
    struct Case {
        std::unique_ptr<Exception> error;
        RootErrorKind kind;
    };
    // The HRESULT cases come in neighbouring pairs, one on each side of an edge of the span
    // classed as Rpc, so both ends of that span are pinned. A plain SimpleException is classed as
    // BrokenProvider, not Generic.
    Case cases[] = {
        {std::make_unique<ComException>(E_FAIL), RootErrorKind::Generic},
        {std::make_unique<ComException>(HResult(0x800705FF)), RootErrorKind::Generic},
        {std::make_unique<ComException>(HResult(0x80070600)), RootErrorKind::Rpc},
        {std::make_unique<Win32Exception>(1722u), RootErrorKind::Rpc},
        {std::make_unique<ComException>(HResult(0x800706FF)), RootErrorKind::Rpc},
        {std::make_unique<ComException>(HResult(0x80070700)), RootErrorKind::Generic},
        {std::make_unique<ComException>(HResult(0x8001011B)), RootErrorKind::AccessDenied},
        {std::make_unique<WMIClientException>(HResult(0x80041003), "denied", "", "", 0), RootErrorKind::AccessDenied},
        {std::make_unique<ComException>(HResult(0x80070005)), RootErrorKind::AccessDenied},
        {std::make_unique<ComException>(HResult(0x80041013)), RootErrorKind::BrokenProvider},
        {std::make_unique<ServerNotInstalledException>("SRV1"), RootErrorKind::NotInstalled},
        {std::make_unique<SimpleException>("odd"), RootErrorKind::BrokenProvider},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyRefreshError(*c.error), c.kind) << c.error->GetMessage();
}

} // namespace
