// The start page resource as the root node uses it: its elements, links and script functions in
// the document model, then shown by the headless console and by the console window to a small
// snap-in that fills it the way the root node does.

#include "console/console_window.h"
#include "console/html_loader.h"
#include "platform/base/class_factory.h"
#include "platform/html/html_document.h"
#include "platform/html/html_document_interface.h"
#include "platform/mmc/headless/headless_console.h"
#include "platform/ui/url_opener.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::ComObject;
using platform::ComPtr;
using platform::HtmlDocument;
using platform::MakeObject;

namespace {

// The result view type the component reports for its item. The headless view is expected to show
// it with base URL qrc:/res/209, the compiled-in resource that ReadStartPage reads.
constexpr char kStartPageAddress[] = "res:///usr/lib/tessaro/libmanager.so/209";
// Class id under which the fixture registers the test snap-in with the headless console.
constexpr CLSID kPageSnapinClsid = platform::MakeGuid("3F0B8C61-52A9-4B7E-9C0D-6E1A2B4C8D17");
// An error message holding markup and an ampersand, used to check that it is shown as text and
// never as markup.
constexpr char kHostileMessage[] = "The RPC server is unavailable. <script>alert(1)</script> & <b>more</b>";

// Reads the page from the Qt resource system. If the open fails, the empty result still parses, so
// the failure shows up as missing ids rather than as a crash.
std::string ReadStartPage() {
    QFile file(":/res/209");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// A parse error fails the test, but a document is still returned so the caller's checks can run.
HtmlDocument LoadStartPage() {
    HtmlDocument page;
    std::string error;
    EXPECT_EQ(HtmlDocument::Parse(ReadStartPage(), page, &error), S_OK) << error;
    return page;
}

// ---------------------------------------------------------------------------------------------
// The resource itself.

TEST(StartPageResource, HasEveryElementAndLinkTheRootUses) {
    const HtmlDocument page = LoadStartPage();
    EXPECT_EQ(page.Title(), "loaded") << "its closing script sets the title once the page is read";
    // As with the sample page, only the two natively implemented functions are offered.
    EXPECT_EQ(page.Functions(), (std::vector<std::string>{"hideChildPanels", "selectPanel"}));

    // Every id the fill code addresses must exist. Fill also records any call that does not answer
    // S_OK, so a missing id would show up there too.
    const char* const ids[] = {
        "server-status", "server-info", "state", "halyxsvc-state-block", "halyxsvc-state-available",
        "halyxsvc-state", "halyxsvc-disabled", "jobsvc-state-block", "jobsvc-state-available", "jobsvc-state",
        "update-info-block", "updates-available-info", "updates-available-ver", "updates-check-failure",
        "updates-check-failure-msg", "updates-check-disabled", "url", "access-logging-enabled",
        "access-logging-disabled", "operational-logging-enabled", "operational-logging-disabled",
        "subversion-auth", "users", "groups", "subversion-auth-error", "subversion-auth-error-message",
        "windows-auth", "basic-auth-enabled", "basic-auth-disabled", "integrated-auth-enabled",
        "integrated-auth-disabled", "repositories-info", "repositories-info-count", "repositories-info-error",
        "repositories-info-error-message", "error", "error-message", "error-rpc", "error-rpc-message",
        "error-access-denied", "error-access-denied-message", "error-broken-wmi", "error-broken-wmi-message",
        "error-not-installed", "connect-to-link", "bottom_links_wo_version", "bottom_links_w_version",
        "tsro_server_ver"};
    for (const char* id : ids) EXPECT_TRUE(page.HasElement(id)) << id;
    EXPECT_EQ(page.Attribute("url", "href"), "tessaro://Browse/");

    const std::string markup = page.Markup();
    const char* const commands[] = {"Browse", "CreateUser", "CreateGroup", "CreateRepository", "ImportRepository",
                                    "ProvideFeedback", "SubscribeForUpdates", "VersionInfo", "OpenEventViewer",
                                    "ConfigureLogging", "ConfigureAuth", "ServerUpdate", "ConnectToComputer",
                                    "EnableHalyxService"};
    for (const char* command : commands) {
        const std::string link = std::string("href=\"tessaro://") + command + "/\"";
        EXPECT_NE(markup.find(link), std::string::npos) << link;
    }
    // Fixed text the page must hold. It is matched in Markup, so text in hidden panels counts too.
    const char* const texts[] = {
        "HTTP service is ", "HALYX service is ", "Enable...", "Background Job service is ",
        "Update to the Tessaro Server", "is available.", "Details...", "Failed to check for software updates:",
        "Software update notifications are", "Server URL is", "Error logging is", "Access logging is",
        "Operational logging is", "Open Event Viewer...", "Configure logging...", "Subversion Authentication",
        "There are", "Create new user...", "Create new group...", "Configure authentication options...",
        "Management console is unable to read users and groups information", "Windows Authentication",
        "Basic authentication is", "Integrated Windows authentication is", "Repositories", "Total",
        "Create new repository...", "Import existing repository...",
        "Management console is unable to access repositories", "Please check server name and firewall settings.",
        "Please check the credentials and server security settings.",
        "Most likely this error is caused by corrupted WMI infrastructure on the server.",
        "Tessaro Server is not installed on the target computer", "Connect to another computer...",
        "Subscribe for Updates", "Provide Feedback", "Version"};
    for (const char* text : texts) EXPECT_NE(markup.find(text), std::string::npos) << text;

    // Every picture the page names is compiled in next to it.
    for (std::size_t at = markup.find("src=\""); at != std::string::npos; at = markup.find("src=\"", at + 1)) {
        const std::size_t end = markup.find('"', at + 5);
        const QString name = QString::fromStdString(markup.substr(at + 5, end - at - 5));
        // A null QImage means the resource is missing or is not a readable image.
        EXPECT_FALSE(QImage(":/res/" + name).isNull()) << name.toStdString();
    }
}

TEST(StartPageResource, PanelsAreSiblingsThatTheScriptFunctionsSwitch) {
    HtmlDocument page = LoadStartPage();
    // Before the root fills it, the page shows neither the server's state nor an error.
    const char* const hidden[] = {"server-status", "error", "error-rpc", "error-access-denied", "error-broken-wmi",
                                  "error-not-installed", "connect-to-link", "bottom_links_w_version", "url"};
    for (const char* id : hidden) EXPECT_FALSE(page.IsRendered(id)) << id;
    EXPECT_TRUE(page.IsRendered("bottom_links_wo_version"));
    // Shows the status block, so that panel checks inside it reflect the panels' own classes
    // rather than a hidden ancestor.
    ASSERT_TRUE(page.SetClassName("server-status", "visible"));

    struct Case {
        const char* function;
        const char* argument;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // The cases run in order on one document, so each starts from the classes the previous call
    // left. selectPanel shows its argument and hides that panel's siblings, while the panel's own
    // children, such as basic-auth-enabled or users, keep their classes. hideChildPanels hides
    // every child of its argument.
    const Case cases[] = {
        {"selectPanel", "halyxsvc-disabled", {"halyxsvc-disabled"}, {"halyxsvc-state-available"}},
        {"selectPanel", "halyxsvc-state-available", {"halyxsvc-state-available"}, {"halyxsvc-disabled"}},
        {"hideChildPanels", "jobsvc-state-block", {}, {"jobsvc-state-available"}},
        {"selectPanel", "jobsvc-state-available", {"jobsvc-state-available"}, {}},
        {"selectPanel", "updates-check-failure", {"updates-check-failure"}, {"updates-available-info", "updates-check-disabled"}},
        {"selectPanel", "updates-check-disabled", {"updates-check-disabled"}, {"updates-available-info", "updates-check-failure"}},
        {"selectPanel", "updates-available-info", {"updates-available-info"}, {"updates-check-disabled", "updates-check-failure"}},
        {"hideChildPanels", "update-info-block", {}, {"updates-available-info", "updates-check-failure", "updates-check-disabled"}},
        {"selectPanel", "windows-auth", {"windows-auth", "basic-auth-enabled"}, {"subversion-auth", "subversion-auth-error"}},
        {"selectPanel", "subversion-auth-error", {"subversion-auth-error"}, {"subversion-auth", "windows-auth"}},
        {"selectPanel", "subversion-auth", {"subversion-auth", "users"}, {"subversion-auth-error", "windows-auth"}},
        {"selectPanel", "repositories-info-error", {"repositories-info-error"}, {"repositories-info"}},
        {"selectPanel", "repositories-info", {"repositories-info"}, {"repositories-info-error"}},
    };
    for (const auto& c : cases) {
        const std::string call = std::string(c.function) + "(" + c.argument + ")";
        ASSERT_EQ(page.CallFunction(c.function, {c.argument}), S_OK) << call;
        for (const char* id : c.shown) EXPECT_TRUE(page.IsRendered(id)) << call << ": " << id;
        for (const char* id : c.hidden) EXPECT_FALSE(page.IsRendered(id)) << call << ": " << id;
        EXPECT_TRUE(page.IsRendered("state")) << call << ": the HTTP line is never a sibling of a panel";
    }
}

// ---------------------------------------------------------------------------------------------
// A snap-in whose one item shows the start page and fills it as the root node does.

struct PageState {
    // Chooses what Fill writes, either the connected server's state or the RPC error panel; tests
    // switch it before a refresh.
    enum class Fill { Connected, RpcError };
    Fill fill = Fill::Connected;
    // Every title TitleChange receives, in order.
    std::vector<std::string> titles;
    // Every URL BeforeNavigate receives, whether it is cancelled or not.
    std::vector<std::string> navigations;
    std::vector<std::string> failures; ///< document calls that did not answer S_OK
    // fills counts every Fill call. refreshes counts MMCN_REFRESH notifications, each of which
    // also refills while a document is held.
    int fills = 0;
    int refreshes = 0;
};
// Shared with the free functions and COM objects below, which cannot reach the fixture. SetUp
// points it at the fixture's PageState and TearDown clears it, so it is valid only during a test.
PageState* state = nullptr;

// Data object with no clipboard formats: every query answers with a format error.
class NoFormats final : public ComObject<IDataObject> {
public:
    HRESULT GetData(const FORMATETC&, STGMEDIUM&) override { return DV_E_FORMATETC; }
    HRESULT GetDataHere(const FORMATETC&, STGMEDIUM&) override { return DV_E_CLIPFORMAT; }
    HRESULT QueryGetData(const FORMATETC&) override { return DV_E_FORMATETC; }
};

// Compares case-insensitively with the title the page's closing script sets, the signal that the
// page is ready to fill.
bool IsLoaded(const std::string& title) { return QString::fromStdString(title).compare("loaded", Qt::CaseInsensitive) == 0; }

// Records the id behind any document call that does not answer S_OK. Tests expect the list to be
// empty, so an S_FALSE from an absent id counts as a failure too.
void Check(HRESULT hr, const std::string& what) {
    if (hr != S_OK) state->failures.push_back(what);
}

// Fills the page only through IHtmlDocument. For RpcError it hides the status block and every
// error panel except error-rpc, sets the error message and returns. Otherwise it hides every error
// panel, writes the text fields, selects one panel in each group and shows the status block. Every
// call goes through Check.
void Fill(IHtmlDocument& page) {
    ++state->fills;
    auto text = [&](const char* id, const std::string& value) { Check(page.SetInnerText(id, value), id); };
    auto shown = [&](const char* id, bool on) { Check(page.SetClassName(id, on ? "visible" : "invisible"), id); };
    auto select = [&](const char* id) { Check(page.CallFunction("selectPanel", {id}), id); };
    // Both branches set all five error panels, so a refill in one mode fully replaces the error
    // state left by the other.
    const char* const errors[] = {"error", "error-rpc", "error-access-denied", "error-broken-wmi", "error-not-installed"};
    if (state->fill == PageState::Fill::RpcError) {
        shown("bottom_links_w_version", false);
        shown("bottom_links_wo_version", true);
        shown("server-status", false);
        for (const char* id : errors) shown(id, std::string(id) == "error-rpc");
        text("error-rpc-message", kHostileMessage);
        return;
    }
    for (const char* id : errors) shown(id, false);
    text("state", "running");
    select("halyxsvc-state-available");
    text("halyxsvc-state", "running");
    select("jobsvc-state-available");
    text("jobsvc-state", "disabled");
    // url gets text but is never shown; the window test expects no "Server URL is" line.
    text("url", "https://svn.example.invalid/svn/");
    select("subversion-auth");
    text("users", "3");
    text("groups", "2");
    select("repositories-info");
    text("repositories-info-count", "12");
    shown("access-logging-enabled", true);
    shown("access-logging-disabled", false);
    shown("operational-logging-enabled", false);
    shown("operational-logging-disabled", true);
    shown("bottom_links_w_version", true);
    shown("bottom_links_wo_version", false);
    text("tsro_server_ver", "3.9.1");
    shown("server-status", true);
    shown("server-info", true);
    select("updates-available-info");
    text("updates-available-ver", "3.9.2");
}

// Event sink advised on the HTML view. It logs navigations and titles into the shared state and
// fills the page once the title reads loaded.
class PageEvents final : public ComObject<IHtmlViewEvents> {
public:
    // Holds its own reference to the document so it can fill it when the title changes.
    explicit PageEvents(ComPtr<IHtmlDocument> page) : page_(std::move(page)) {}
    HRESULT BeforeNavigate(const std::string& url, bool* cancel) override {
        state->navigations.push_back(url);
        *cancel = QString::fromStdString(url).startsWith("tessaro://", Qt::CaseInsensitive);
        return S_OK;
    }
    HRESULT TitleChange(const std::string& title) override {
        state->titles.push_back(title);
        if (IsLoaded(title)) Fill(*page_);
        return S_OK;
    }

private:
    ComPtr<IHtmlDocument> page_;
};

// Component for the single result item. On show it takes the result view from the console, keeps
// it as IHtmlDocument and advises a PageEvents on it; on hide it drops the document. On select it
// enables Refresh, and on refresh it refills the document it kept.
class PageComponent final : public ComObject<IComponent> {
public:
    HRESULT Initialize(IConsole2* console) override {
        // Kept for the QueryResultView and QueryConsoleVerb calls that Notify makes later.
        console_ = ComPtr<IConsole2>(console);
        return S_OK;
    }
    HRESULT Notify(IDataObject*, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM) override {
        // A nonzero arg with MMCN_SHOW means the item is being shown; zero means it is being
        // hidden.
        if (event == MMCN_SHOW && arg) {
            ComPtr<IUnknown> view;
            console_->QueryResultView(view.put());
            auto html = view.As<IHtmlView>();
            page_ = view.As<IHtmlDocument>();
            // Both interfaces must come from the same view object; if either is missing, the show
            // is refused and no sink is advised.
            if (!html || !page_) return E_UNEXPECTED;
            // The sink gets the same document the component kept, so fills from a title change and
            // from a refresh go through one IHtmlDocument.
            html->Advise(MakeObject<PageEvents>(page_).get());
        } else if (event == MMCN_SHOW) {
            page_.reset();
        } else if (event == MMCN_SELECT) {
            ComPtr<IConsoleVerb> verbs;
            console_->QueryConsoleVerb(verbs.put());
            // Enables the Refresh verb whenever the item is selected; the refresh steps in both
            // tests rely on this.
            if (verbs) verbs->SetVerbState(MMC_VERB_REFRESH, ENABLED, true);
        } else if (event == MMCN_REFRESH) {
            ++state->refreshes;
            // Refills the existing document in place; the window test checks that no navigation
            // and no new title follow.
            if (page_) Fill(*page_);
        }
        return S_OK;
    }
    // Drops both references, so after Destroy the component holds neither the console nor the
    // document.
    HRESULT Destroy(MMC_COOKIE) override {
        page_.reset();
        console_.reset();
        return S_OK;
    }
    HRESULT QueryDataObject(MMC_COOKIE, DATA_OBJECT_TYPES, IDataObject** object) override {
        *object = MakeObject<NoFormats>().Detach();
        return S_OK;
    }
    // Reports the start page address as the result view, with no view options.
    HRESULT GetResultViewType(MMC_COOKIE, std::string& type, long* options) override {
        *options = 0;
        type = kStartPageAddress;
        return S_OK;
    }
    HRESULT GetDisplayInfo(RESULTDATAITEM*) override { return S_OK; }
    HRESULT CompareObjects(IDataObject*, IDataObject*) override { return E_NOTIMPL; }

private:
    ComPtr<IConsole2> console_;
    ComPtr<IHtmlDocument> page_;
};

// Component data for the snap-in: it creates PageComponent instances, names the scope item, and
// answers its own notifications with S_FALSE.
class PageData final : public ComObject<IComponentData> {
public:
    HRESULT Initialize(IUnknown*) override { return S_OK; }
    HRESULT CreateComponent(IComponent** component) override {
        *component = MakeObject<PageComponent>().Detach();
        return S_OK;
    }
    HRESULT Notify(IDataObject*, MMC_NOTIFY_TYPE, LPARAM, LPARAM) override { return S_FALSE; }
    HRESULT Destroy() override { return S_OK; }
    HRESULT QueryDataObject(MMC_COOKIE, DATA_OBJECT_TYPES, IDataObject** object) override {
        *object = MakeObject<NoFormats>().Detach();
        return S_OK;
    }
    HRESULT GetDisplayInfo(SCOPEDATAITEM* item) override {
        item->displayname = "Tessaro Server (Local)";
        return S_OK;
    }
    HRESULT CompareObjects(IDataObject*, IDataObject*) override { return E_NOTIMPL; }
};

// SetUp publishes the fixture's PageState through state and replaces the URL opener with one that
// records URLs. It then sets the console's HTML loader, registers the snap-in class and adds the
// snap-in. TearDown restores the default opener and clears state.
class StartPageInTheConsole : public ::testing::Test {
protected:
    void SetUp() override {
        state = &page;
        platform::SetUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            // Returning true reports the URL as opened; the list lets tests check that command
            // links never reach the opener.
            return true;
        });
        // The console loads the component's result view address through this loader.
        console.SetHtmlLoader(console::LoadHtmlAddress);
        console.RegisterClass(kPageSnapinClsid, MakeObject<platform::ClassFactory<PageData>>());
        ASSERT_EQ(console.AddSnapin(kPageSnapinClsid, &item), S_OK);
    }
    void TearDown() override {
        platform::SetUrlOpener({});
        state = nullptr;
    }

    PageState page;
    std::vector<std::string> opened;
    platform::HeadlessConsole console;
    HSCOPEITEM item = 0;
};

TEST_F(StartPageInTheConsole, TheSnapinFillsThePageOnceItReportsLoaded) {
    auto& view = console.View();
    // Selecting the item shows it and loads the page. Its closing script sets the title, and
    // TitleChange sees "loaded" and fills the page once.
    ASSERT_EQ(view.Select(item), S_OK);
    ASSERT_EQ(view.Kind(), platform::ResultViewKind::Html);
    EXPECT_EQ(page.titles, std::vector<std::string>{"loaded"});
    EXPECT_EQ(page.fills, 1);
    // The message is built only when the expectation fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(page.failures.empty()) << page.failures.front();
    EXPECT_EQ(view.Html().baseUrl, "qrc:/res/209");

    const auto& document = view.Document();
    EXPECT_EQ(document.InnerText("users"), "3");
    EXPECT_TRUE(document.IsRendered("subversion-auth"));
    EXPECT_FALSE(document.IsRendered("windows-auth"));
    // Html().html is the rendering handed to the view, so hidden panels and scripts are left out
    // of it.
    const std::string& shown = view.Html().html;
    EXPECT_NE(shown.find("<b id=\"repositories-info-count\">12</b>"), std::string::npos);
    EXPECT_EQ(shown.find("Windows Authentication"), std::string::npos) << "hidden panels are not shown";
    EXPECT_EQ(shown.find("<script"), std::string::npos);

    bool cancelled = false;
    // The sink cancels a command link; an https link is not cancelled and is passed on as an
    // external link.
    ASSERT_EQ(view.ClickLink("tessaro://CreateRepository/", &cancelled), S_OK);
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(view.ClickLink("https://help.tessaro-server.com/kb/remote-administration-security", &cancelled), S_OK);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(view.ExternalLinks(), std::vector<std::string>{"https://help.tessaro-server.com/kb/remote-administration-security"});
    // A javascript: address is neither cancelled nor opened: the console records a problem and
    // ExternalLinks stays unchanged.
    ASSERT_EQ(view.ClickLink("javascript:alert(1)", &cancelled), S_OK);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(view.ExternalLinks().size(), 1u) << "only web and mail addresses go to the desktop";
    ASSERT_FALSE(console.Problems().empty());
    EXPECT_EQ(console.Problems().back(), "The link \"javascript:alert(1)\" cannot be opened.");
    // All three clicks reach BeforeNavigate, including the two that are not cancelled.
    EXPECT_EQ(page.navigations, (std::vector<std::string>{"tessaro://CreateRepository/",
                                                           "https://help.tessaro-server.com/kb/remote-administration-security",
                                                           "javascript:alert(1)"}));
    EXPECT_EQ(view.Document().InnerText("users"), "3") << "the page stays as filled";

    // A refresh fills the same document again: here with an error whose message is hostile.
    page.fill = PageState::Fill::RpcError;
    ASSERT_EQ(view.Refresh(), S_OK);
    EXPECT_EQ(page.refreshes, 1);
    EXPECT_TRUE(page.failures.empty()) << page.failures.front();
    EXPECT_FALSE(view.Document().IsRendered("server-status"));
    EXPECT_TRUE(view.Document().IsRendered("error-rpc-message"));
    EXPECT_EQ(view.Document().InnerText("error-rpc-message"), kHostileMessage);
    // The message appears escaped in the rendering and raw through InnerText.
    EXPECT_NE(view.Html().html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &lt;b&gt;more&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(view.Html().html.find("<script>alert"), std::string::npos);
}

TEST_F(StartPageInTheConsole, TheWindowShowsThePageAndHandsLinksToTheSnapin) {
    // A real window over the headless console. pump processes pending events three times and then
    // forces the window to sync with the view.
    console::ConsoleWindow window(console);
    window.resize(1100, 760);
    window.show();
    auto pump = [&] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        window.SyncNow();
    };
    pump();
    ASSERT_EQ(window.view().Select(item), S_OK);
    pump();
    QTextBrowser* browser = window.htmlView();
    // For an HTML result, the result pane must switch to the text browser.
    ASSERT_EQ(window.resultPane()->currentWidget(), browser);
    EXPECT_EQ(browser->documentTitle(), "loaded");
    const QString text = browser->toPlainText();
    // Plain text is checked, so each expected line joins fixed page text with a value written by
    // Fill, and text from hidden panels must be absent.
    for (const char* line : {"HTTP service is running", "HALYX service is running", "Background Job service is disabled",
                             "There are 3 users and 2 groups.", "Total 12 repositories.", "Access logging is enabled",
                             "Operational logging is disabled", "Update to the Tessaro Server 3.9.2 is available.",
                             "Version 3.9.1"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
    for (const char* line : {"Windows Authentication", "unable to access repositories", "Server URL is",
                             "not installed", "Enable..."})
        EXPECT_FALSE(text.contains(line)) << line;

    // Screenshots go to the artifacts directory, and each save must succeed.
    QDir().mkpath(ARTIFACTS_DIR);
    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(QString(ARTIFACTS_DIR) + "/start-page.png"));

    // A real click on "Create new user..." reaches the snap-in as written in the page.
    QPoint at(-1, -1);
    // Walks the browser's text fragments to find the one anchored to the CreateUser command link.
    // It scrolls that fragment into view and takes the centre of the cursor rectangle at its
    // middle as the click point; if no fragment matches, at stays (-1, -1).
    for (QTextBlock block = browser->document()->begin(); block.isValid() && at.x() < 0; block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref() == "tessaro://CreateUser/") {
                QTextCursor cursor(browser->document());
                cursor.setPosition(it.fragment().position() + it.fragment().length() / 2);
                browser->setTextCursor(cursor);
                browser->ensureCursorVisible();
                at = browser->cursorRect(cursor).center();
                break;
            }
    ASSERT_GE(at.x(), 0) << "the link is on the page";
    // Cleared so that only the click's navigation is counted.
    page.navigations.clear();
    // The click must reach BeforeNavigate and be cancelled there, so the URL opener is never
    // called and the page is not replaced.
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    pump();
    EXPECT_EQ(page.navigations, std::vector<std::string>{"tessaro://CreateUser/"});
    EXPECT_TRUE(opened.empty()) << "the snap-in took it";
    EXPECT_TRUE(browser->toPlainText().contains("There are 3 users and 2 groups.")) << "the page stays";

    // F5 in the page: the console's Refresh runs (the snap-in refills the page); the page is not
    // reloaded and sees no key.
    const int scrolled = browser->verticalScrollBar()->value();
    browser->setFocus();
    pump();
    page.navigations.clear();
    // F5 must run the console's Refresh instead of reaching the page: one refresh, no navigation,
    // no new title and the same location.
    QTest::keyClick(browser, Qt::Key_F5);
    pump();
    EXPECT_EQ(page.refreshes, 1);
    EXPECT_TRUE(page.navigations.empty());
    EXPECT_EQ(page.titles, std::vector<std::string>{"loaded"}) << "no new document";
    EXPECT_EQ(window.view().Html().location, kStartPageAddress);
    EXPECT_TRUE(browser->toPlainText().contains("There are 3 users and 2 groups."));
    EXPECT_EQ(browser->verticalScrollBar()->value(), scrolled) << "a refill keeps the place";

    // Nor does the page get a context menu, from the mouse or the keyboard.
    bool popupSeen = false;
    // Every 20 ms the timer closes any open popup and notes that one appeared, so a menu cannot
    // block the test.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popupSeen = true;
            popup->close();
        }
    });
    closer.start(20);
    const QPoint local(40, 40);
    // One event as if from the mouse, sent to the viewport, and one as if from the keyboard, sent
    // to the browser, cover both ways a menu can be requested.
    QContextMenuEvent mouseMenu(QContextMenuEvent::Mouse, local, browser->viewport()->mapToGlobal(local));
    QCoreApplication::sendEvent(browser->viewport(), &mouseMenu);
    QContextMenuEvent keyMenu(QContextMenuEvent::Keyboard, local, browser->viewport()->mapToGlobal(local));
    QCoreApplication::sendEvent(browser, &keyMenu);
    // Waits long enough for the timer to fire several times.
    QTest::qWait(100);
    closer.stop();
    EXPECT_FALSE(popupSeen);
    // No menu may have been created as a child of the browser either.
    EXPECT_TRUE(browser->findChildren<QMenu*>().isEmpty());
    EXPECT_TRUE(page.navigations.empty());

    // Refilled with an error, the page shows the error panel and the message as plain text.
    page.fill = PageState::Fill::RpcError;
    // The window's refresh action reaches the component the same way F5 does, here refilling with
    // the error branch.
    window.refreshAction()->trigger();
    pump();
    const QString failed = browser->toPlainText();
    // The message shows up as literal text, markup included.
    EXPECT_TRUE(failed.contains(kHostileMessage)) << failed.toStdString();
    EXPECT_TRUE(failed.contains("Please check server name and firewall settings."));
    EXPECT_FALSE(failed.contains("HTTP service is"));
    EXPECT_TRUE(window.grab().toImage().save(QString(ARTIFACTS_DIR) + "/start-page-error.png"));
}

} // namespace
