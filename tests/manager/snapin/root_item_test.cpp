// The server root in the headless console over the real provider on a temporary root: its
// children, its start page, its names, menus and links.

#include "manager/snapin/root_item.h"

#include "manager/client/model.h"
#include "manager/resources/resources.h"
#include "manager/server/tree_property_sheet.h"
#include "manager/snapin/accounts_parts.h"
#include "manager/snapin/repositories_parts.h"
#include "manager/snapin/mmc_component_data.h"
#include "manager/snapin/node_types.h"
#include "manager/snapin/server_about_dlg.h"
#include "manager/snapin/server_parts.h"
#include "platform/base/class_factory.h"
#include "platform/base/presenter.h"
#include "platform/mmc/headless/headless_console.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/url_opener.h"
#include "platform/wmi/locator.h"
#include "tests/support/temp_root.h"

#ifdef TESSARO_HAVE_PROVIDER
#include "tests/manager/snapin/provider_console.h"
#endif

#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"

#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef TESSARO_HAVE_PROVIDER

namespace {

/// What the test decides instead of the server's services (starting them is not the point here).
struct ServiceScript {
    // When left empty, the status comes from the model unchanged. When set, this value replaces
    // the HTTP service state.
    std::optional<std::uint32_t> httpState;
    bool windowsAuthentication = false;
    // HALYX and the job service both default to the pair 4, 2, which the start page shows as
    // running.
    RemoteServiceState halyx{4, 2};
    bool backgroundJobs = true;
    RemoteServiceState jobs{4, 2};
};

/// The model's reads, with the services and the authentication mode from the script.
class ScriptedSource final : public ModelRootStateSource {
public:
    // The script is held by reference, so every call reads the fixture's current script_. A test
    // therefore changes what the next console sees by assigning script_ before OpenConsole. The
    // script must outlive this source.
    ScriptedSource(CModel& model, const ServiceScript& script) : ModelRootStateSource(model), script_(script) {}
    RemoteServerStatus GetServerStatus() override {
        // Starts from the provider's real status so that version and settings stay real; only the
        // authentication mode is replaced, and the service state only when the script sets one.
        RemoteServerStatus status = model_.GetServerStatus();
        status.settings.windowsAuthentication = script_.windowsAuthentication;
        if (script_.httpState) status.serviceState = *script_.httpState;
        return status;
    }
    // The three service queries below answer from the script alone and never reach the model.
    RemoteServiceState GetHalyxServiceState() override { return script_.halyx; }
    bool HasBackgroundJobs() override { return script_.backgroundJobs; }
    RemoteServiceState GetJobServiceState() override { return script_.jobs; }

private:
    const ServiceScript& script_;
};

/// The document of a view as the root reaches it, over a parsed page.
class PageDocument final : public platform::ComObject<IHtmlDocument> {
public:
    // Wraps the parsed page by reference; the page must outlive this object.
    explicit PageDocument(platform::HtmlDocument& document) : d_(document) {}
    HRESULT GetTitle(std::string& title) override {
        title = d_.Title();
        return S_OK;
    }
    HRESULT HasElement(const std::string& id) override { return d_.HasElement(id) ? S_OK : S_FALSE; }
    HRESULT GetClassName(const std::string& id, std::string& name) override {
        // A missing element reads as an empty name with S_OK. Only the two setters report S_FALSE.
        name = d_.ClassName(id).value_or("");
        return S_OK;
    }
    HRESULT SetClassName(const std::string& id, const std::string& name) override {
        return d_.SetClassName(id, name) ? S_OK : S_FALSE;
    }
    HRESULT GetInnerText(const std::string& id, std::string& text) override {
        text = d_.InnerText(id).value_or("");
        return S_OK;
    }
    HRESULT SetInnerText(const std::string& id, const std::string& text) override {
        return d_.SetInnerText(id, text) ? S_OK : S_FALSE;
    }
    HRESULT CallFunction(const std::string& name, const std::vector<std::string>& arguments) override {
        // The document's own result is passed through unchanged.
        return d_.CallFunction(name, arguments);
    }

private:
    platform::HtmlDocument& d_;
};

class RootItemTest : public ProviderConsoleTest {
protected:
    // The provider console is set up first. Then the account and repository parts and the root
    // factory are installed, so every console opened afterwards builds a CRootItem that reads the
    // scripted source.
    void SetUp() override {
        ProviderConsoleTest::SetUp();
        InstallAccountsParts();
        InstallRepositoriesParts();
        // The lambda captures this, so the factory stays valid only while the fixture lives;
        // TearDown clears it.
        CMMCComponentData::SetRootFactory([this](CModel& model, bool extension) {
            auto root = std::make_unique<CRootItem>(model, extension);
            root->SetStateSource(std::make_unique<ScriptedSource>(model, script_));
            return std::unique_ptr<CBaseNodeItem>(std::move(root));
        });
        // Records each address and reports success, so no browser starts and tests can compare
        // opened_.
        platform::SetUrlOpener([this](const std::string& address) {
            opened_.push_back(address);
            return true;
        });
    }

    void TearDown() override {
        // Resets the factory and the opener to empty so that later tests cannot call into this
        // fixture's members after it is destroyed.
        ProviderConsoleTest::TearDown();
        CMMCComponentData::SetRootFactory({});
        platform::SetUrlOpener({});
    }

    ServiceScript script_;
    std::vector<std::string> opened_;
};

TEST_F(RootItemTest, ChildrenFollowTheAuthenticationMode) {
    StartProvider();
    // Each pass opens a fresh console, and the root picks up the authentication mode set just
    // before.
    for (bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "Windows authentication" : "Subversion authentication");
        script_.windowsAuthentication = windows;
        const HSCOPEITEM root = OpenConsole();
        EXPECT_EQ(console_->ScopeItem(root)->name, "Tessaro Server (Local)");
        // Under Windows authentication the Users and Groups children are left out; Repositories
        // and Jobs appear in both modes.
        EXPECT_EQ(ChildNames(root), windows ? (std::vector<std::string>{"Repositories", "Jobs"})
                                            : (std::vector<std::string>{"Repositories", "Users", "Groups", "Jobs"}));
        EXPECT_TRUE(View().Document().IsRendered(windows ? "windows-auth" : "subversion-auth"));
        // No message box or task dialog may be presented while the console opens.
        EXPECT_EQ(presenter_.count(), 0u);
    }
}

TEST_F(RootItemTest, StartPageShowsTheServer) {
    StartProvider();
    {
        // The model lives only in this block. It writes two users, one group and one repository
        // through the provider before any console opens, which gives the counts the "running" case
        // expects.
        CModel model;
        model.CreateUser("alice", "Secret#1");
        model.CreateUser("bob", "Secret#2");
        model.CreateGroup("team", {});
        model.CreateRepository("project", false);
    }
    struct Case {
        const char* name;
        ServiceScript script;
        std::vector<std::pair<const char*, bool>> rendered;
        std::vector<std::pair<const char*, const char*>> texts;
    };
    // Only the HTTP state is set, so HALYX and the jobs keep the script's default pair of 4, 2.
    ServiceScript running;
    running.httpState = 4;
    ServiceScript stopped;
    stopped.httpState = 1;
    stopped.halyx = {1, 3};
    stopped.jobs = {1, 3};
    // Copies the stopped script and changes only HALYX's start mode to 4, so the one difference
    // shown is the disabled panel.
    ServiceScript halyxDisabled = stopped;
    halyxDisabled.halyx = {1, 4};
    ServiceScript noJobs = running;
    noJobs.backgroundJobs = false;
    // Later cases check only the ids that change. The version element and the empty presenter are
    // checked for every case in the loop.
    const Case cases[] = {
        {"running", running,
         {{"server-status", true}, {"server-info", true}, {"halyxsvc-state-available", true},
          {"jobsvc-state-available", true}, {"error", false}, {"bottom_links_w_version", true}},
         {{"state", "running"}, {"halyxsvc-state", "running"}, {"jobsvc-state", "running"}, {"users", "2"},
          {"groups", "1"}, {"repositories-info-count", "1"}}},
        {"stopped", stopped, {{"halyxsvc-disabled", false}},
         {{"state", "stopped"}, {"halyxsvc-state", "stopped"}, {"jobsvc-state", "stopped"}}},
        {"HALYX disabled", halyxDisabled, {{"halyxsvc-disabled", true}, {"halyxsvc-state-available", false}}, {}},
        {"no background jobs", noJobs, {{"jobsvc-state-available", false}, {"server-info", true}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned before OpenConsole because the root reads its state source while the console
        // opens.
        script_ = c.script;
        OpenConsole();
        const platform::HtmlDocument& page = View().Document();
        EXPECT_EQ(View().Kind(), platform::ResultViewKind::Html);
        EXPECT_EQ(page.Title(), "loaded");
        for (const auto& [id, rendered] : c.rendered) EXPECT_EQ(page.IsRendered(id), rendered) << id;
        for (const auto& [id, text] : c.texts) EXPECT_EQ(page.InnerText(id).value_or("<missing>"), text) << id;
        EXPECT_FALSE(page.InnerText("tsro_server_ver").value_or("").empty());
        EXPECT_EQ(presenter_.count(), 0u);
    }
}

TEST_F(RootItemTest, FailedConnectionsShowTheirPanelAndNoChildren) {
    struct Case {
        const char* name;
        bool installed;
        std::optional<uid_t> peer;
        const char* panel;
    };
    const Case cases[] = {
        {"not installed", false, std::nullopt, "error-not-installed"},
        {"access denied", true, uid_t{4242}, "error-access-denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs TearDown and SetUp by hand so each case starts its own provider with its own
        // installed flag and peer.
        TearDown();
        SetUp();
        StartProvider(c.installed, c.peer);
        const HSCOPEITEM root = OpenConsole();
        EXPECT_TRUE(ChildNames(root).empty());
        const platform::HtmlDocument& page = View().Document();
        // Exactly one error panel is shown: the one named by the case.
        for (const char* panel : {"error", "error-rpc", "error-access-denied", "error-broken-wmi", "error-not-installed"})
            EXPECT_EQ(page.IsRendered(panel), std::string(panel) == c.panel) << panel;
        EXPECT_FALSE(page.IsRendered("server-status"));
        // Access denied shows the bottom links without a version. Not installed shows the link to
        // another computer instead and hides that row.
        if (std::string(c.panel) == "error-access-denied") {
            EXPECT_FALSE(page.InnerText("error-access-denied-message").value_or("").empty());
            EXPECT_TRUE(page.IsRendered("bottom_links_wo_version"));
        } else {
            EXPECT_TRUE(page.IsRendered("connect-to-link")) << "the standalone console offers another computer";
            EXPECT_FALSE(page.IsRendered("bottom_links_wo_version"));
        }
        // Start, Stop, Restart and Properties need a connection.
        for (const platform::MenuEntry& entry : View().ContextMenu()) {
            // MF_GRAYED is a bit in the flags, so it is tested with a mask rather than compared.
            const bool grayed = (entry.flags & MF_GRAYED) != 0;
            // These four ids must be grayed, and every other entry must stay enabled even without
            // a connection.
            const bool needsConnection = entry.commandId == 32786 || entry.commandId == 32788 ||
                                         entry.commandId == 32789 || entry.commandId == 32796;
            EXPECT_EQ(grayed, needsConnection) << entry.name;
        }
    }
}

TEST_F(RootItemTest, NotInstalledUnderAnotherConsoleOffersNoOtherComputer) {
    StartProvider(false);
    CModel model;
    // Built outside any console with extension set, then refreshed by hand so the state can be
    // read directly.
    CRootItem extension(model, true);
    extension.RefreshState(CRootItem::kRefreshAll);
    EXPECT_FALSE(extension.GetState().connected);
    EXPECT_EQ(extension.GetState().errorKind, RootErrorKind::NotInstalled);
    platform::HtmlDocument page;
    std::string html, base;
    // The same page resource the root's view type names; NamesAndColumns checks that it ends in
    // /209.
    ASSERT_TRUE(LoadResourcePage("res://x/209", html, base));
    ASSERT_EQ(platform::HtmlDocument::Parse(html, page), S_OK);
    PageDocument document(page);
    // FillPage writes into the parsed page through the wrapper, so the test can read the panels
    // back from page.
    extension.FillPage(document);
    EXPECT_TRUE(page.IsRendered("error-not-installed"));
    // As an extension, the not-installed panel offers no link to another computer, unlike the
    // standalone case in the test above.
    EXPECT_FALSE(page.IsRendered("connect-to-link"));
    EXPECT_FALSE(page.IsRendered("bottom_links_wo_version"));
}

TEST_F(RootItemTest, NamesAndColumns) {
    StartProvider();
    CModel model;
    CRootItem standalone(model, false), extension(model, true);
    // Before Connect, the standalone name carries "(Local)". After connecting to SRV1, it carries
    // the computer name, while the extension's name stays the same.
    EXPECT_EQ(standalone.GetDisplayName(), "Tessaro Server (Local)");
    EXPECT_EQ(extension.GetDisplayName(), "Tessaro Server");
    model.Connect("SRV1", true);
    EXPECT_EQ(standalone.ComputeDisplayName(), "Tessaro Server (SRV1)");
    EXPECT_EQ(extension.ComputeDisplayName(), "Tessaro Server");
    EXPECT_EQ(extension.GetResultPaneColumnText(1), "Extension Snap-in");
    EXPECT_EQ(extension.GetResultPaneColumnText(2), "Configures Tessaro Server.");
    EXPECT_EQ(extension.GetResultPaneColumnText(3), "");
    // Only the standalone root asks to be preloaded.
    EXPECT_EQ(standalone.GetPreloadFlag(), std::optional<bool>(true));
    EXPECT_EQ(extension.GetPreloadFlag(), std::optional<bool>(false));
    std::string viewType;
    long options = -1;
    ASSERT_EQ(standalone.GetResultViewType(viewType, options), S_OK);
    // rfind at position 0 is a starts-with check; the next line checks the ending.
    EXPECT_EQ(viewType.rfind("res://", 0), 0u);
    EXPECT_EQ(viewType.substr(viewType.size() - 4), "/209");
    EXPECT_EQ(options, 0);
}

TEST_F(RootItemTest, MenuStatesFollowTheServices) {
    StartProvider();
    struct Case {
        const char* name;
        ServiceScript script;
        std::vector<std::int32_t> grayed;
    };
    ServiceScript running;
    running.httpState = 4;
    ServiceScript stopped;
    stopped.httpState = 1;
    // Start mode 4 for HALYX and jobs leaves HTTP as the only service that could start, yet only
    // the two ids below are grayed.
    stopped.halyx = {1, 4};
    stopped.jobs = {1, 4};
    const Case cases[] = {
        {"running", running, {32786}},
        {"stopped", stopped, {32788, 32789}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_ = c.script;
        OpenConsole();
        std::vector<std::int32_t> ids, grayed;
        for (const platform::MenuEntry& entry : View().ContextMenu()) {
            // Separator entries carry id 0 and are skipped in the id list.
            if (entry.commandId) ids.push_back(entry.commandId);
            if (entry.flags & MF_GRAYED) grayed.push_back(entry.commandId);
        }
        // The seven commands must appear in this exact order.
        EXPECT_EQ(ids, (std::vector<std::int32_t>{32808, 32786, 32788, 32789, 32796, 32791, 32816}));
        EXPECT_EQ(grayed, c.grayed);
        for (const platform::ToolbarInfo& toolbar : View().Toolbars())
            for (const platform::ToolbarButtonInfo& button : toolbar.buttons) {
                const bool enabled = (button.state & TBSTATE_ENABLED) != 0;
                // A toolbar button must be enabled exactly when its id is not in the case's grayed
                // list.
                const bool shouldBe = std::find(c.grayed.begin(), c.grayed.end(), button.commandId) == c.grayed.end();
                EXPECT_EQ(enabled, shouldBe) << button.commandId;
            }
    }
}

TEST_F(RootItemTest, LinksRunTheirCommands) {
    StartProvider();
    script_.httpState = 4;
    OpenConsole();
    bool cancelled = false;

    {
        // The interceptor answers the next modal window with IDCANCEL and records its title in
        // seen().
        platform::ModalInterceptor modal;
        modal.ThenAnswer(platform::IDCANCEL);
        // A lower-case name is accepted, as ParseLink allows. cancelled turning true means the
        // root handled the link and the view does not navigate.
        ASSERT_EQ(View().ClickLink("tessaro://createrepository/", &cancelled), S_OK);
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(modal.seen(), std::vector<std::string>{"Create New Repository"});
    }
    // The server properties open on the page the link names.
    InstallServerParts();
    // The callback reads the title of the sheet's current page before cancelling, which shows
    // which page the link opened on.
    for (const auto& [link, page] : {std::pair{"tessaro://ConfigureAuth/", "Authentication"},
                                     std::pair{"tessaro://ConfigureLogging/", "Logging"}}) {
        presenter_.clear();
        platform::ModalInterceptor modal;
        std::string shown;
        modal.Then([&shown](QWidget& window) {
            // A dynamic_cast to a reference throws if the window is not the property sheet, which
            // fails the test.
            auto& sheet = dynamic_cast<CTreePropertySheet&>(window);
            shown = sheet.PageTitle(sheet.CurrentIndex()).toStdString();
            return int(platform::IDCANCEL);
        });
        ASSERT_EQ(View().ClickLink(link, &cancelled), S_OK);
        EXPECT_TRUE(cancelled) << link;
        EXPECT_EQ(modal.seen(), std::vector<std::string>{"Tessaro Server Properties"}) << link;
        EXPECT_EQ(shown, page) << link;
    }
    {
        presenter_.clear();
        platform::ModalInterceptor modal;
        modal.ThenAnswer(platform::IDCANCEL);
        ASSERT_EQ(View().ClickLink("tessaro://ConnectToComputer/", &cancelled), S_OK);
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(modal.seen(), std::vector<std::string>{"Select Computer"});
        // Cancelling the computer selection must show no message.
        EXPECT_EQ(presenter_.count(), 0u);
    }

    // Addresses of the web go to the browser and the page stays.
    ASSERT_EQ(View().ClickLink("https://help.tessaro-server.com/kb/x", &cancelled), S_OK);
    // A web address counts as handled: it goes to the opener and the view keeps the start page.
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(View().ClickLink("tessaro://ProvideFeedback/", &cancelled), S_OK);
    // ProvideFeedback also goes through the opener, with the server's version in the query of the
    // address it builds.
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://help.tessaro-server.com/kb/x",
                                                 "https://www.tessaro-server.com/feedback.html?tsro-server=3.9.1"}));
    EXPECT_EQ(View().Kind(), platform::ResultViewKind::Html);
    EXPECT_EQ(View().Document().Title(), "loaded");

    // Not ours: the view navigates.
    ASSERT_EQ(View().ClickLink("tessaro://Nothing/", &cancelled), S_OK);
    // An unknown name parses to None, so the root leaves the click to the view and cancelled stays
    // false.
    EXPECT_FALSE(cancelled);

    // The About window shows the server's versions.
    {
        platform::ModalInterceptor modal;
        std::string version;
        modal.Then([&](QWidget& window) {
            // static_cast assumes the modal window is the About dialog; only its title is checked
            // above.
            version = static_cast<CServerAboutDlg&>(window).VersionText();
            return platform::IDOK;
        });
        ASSERT_EQ(View().ClickLink("tessaro://VersionInfo/", &cancelled), S_OK);
        EXPECT_EQ(modal.seen(), (std::vector<std::string>{"About Tessaro Server"}));
        const std::string shown = View().Document().InnerText("tsro_server_ver").value_or("?");
        // The dialog's text must start with "Version", the version shown on the page and
        // "(Subversion ", so both read the same server version.
        EXPECT_EQ(version.rfind("Version " + shown + " (Subversion ", 0), 0u) << version << " / " << shown;
    }
}

TEST_F(RootItemTest, BrowsingWithoutUsersAsksFirst) {
    StartProvider();
    script_.httpState = 4;
    OpenConsole();
    // The server URL is read from the page once and is expected to be what Browse opens.
    const std::string url = View().Document().InnerText("url").value_or("");
    struct Case {
        int answer;
        bool browses;
    };
    // Three answers to the warning: IDCANCEL does nothing, 1001 browses, and 1014 opens the Create
    // New User dialog without browsing.
    for (const Case& c : {Case{platform::IDCANCEL, false}, Case{1001, true}, Case{1014, false}}) {
        presenter_.clear();
        opened_.clear();
        presenter_.Answer(c.answer);
        platform::ModalInterceptor modal;
        modal.ThenAnswer(platform::IDCANCEL);
        bool cancelled = false;
        ASSERT_EQ(View().ClickLink("tessaro://Browse/", &cancelled), S_OK);
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(modal.seen(), c.answer == 1014 ? std::vector<std::string>{"Create New User"} : std::vector<std::string>{});
        // The warning is taken from the first presented entry; there may be more after it.
        ASSERT_GE(presenter_.count(), 1u);
        const platform::TaskDialogSpec taskDialog = presenter_.entries().front().taskDialog;
        EXPECT_EQ(taskDialog.windowTitle, "Tessaro Server");
        EXPECT_EQ(taskDialog.mainIcon, platform::DialogIcon::Warning);
        EXPECT_EQ(taskDialog.content.rfind("You have no user account configured for Tessaro Server.", 0), 0u);
        ASSERT_EQ(taskDialog.buttons.size(), 2u);
        EXPECT_EQ(taskDialog.buttons[0].id, 1014);
        EXPECT_EQ(taskDialog.buttons[1].id, 1001);
        EXPECT_EQ(opened_, c.browses ? std::vector<std::string>{url} : std::vector<std::string>{}) << c.answer;
    }

    // With a user, browsing goes ahead without asking.
    CModel model;
    // The user is created through a separate model. The view is then refreshed so the root's user
    // count sees it before the next click.
    model.CreateUser("carol", "Secret#3");
    ASSERT_EQ(View().Refresh(), S_OK);
    presenter_.clear();
    opened_.clear();
    bool cancelled = false;
    ASSERT_EQ(View().ClickLink("tessaro://Browse/", &cancelled), S_OK);
    EXPECT_EQ(presenter_.count(), 0u);
    EXPECT_EQ(opened_.size(), 1u);
    // The refresh must have shown "Refreshing..." in the status history at some point.
    EXPECT_NE(std::find(View().StatusHistory().begin(), View().StatusHistory().end(), "Refreshing..."),
              View().StatusHistory().end());
}

/// Waits up to five seconds for a file a detached program writes.
std::string WaitForFile(const std::filesystem::path& file) {
    // At most 100 checks at 50 ms each, or five seconds; a file that never appears reads as an
    // empty string.
    for (int i = 0; i < 100 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The terminal writes to a temporary name and renames it, so once the file exists it is
    // complete. The extra wait adds a margin before reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(RootItemTest, ShellsStartInATerminalWithTheServerTools) {
    StartProvider();
    OpenConsole();
    CModel model;
    const std::string installDir = model.GetLocalSettings().GetInstallDir();
    // The server's repositories root is mapped to a local path through the drive map and created,
    // so the shell has a folder to start in.
    const std::optional<std::filesystem::path> repositories =
        platform::ToLocalPath(platform::CurrentDriveMap(), model.GetServerSettings().repositoriesRoot);
    ASSERT_TRUE(repositories.has_value());
    std::filesystem::create_directories(*repositories);

    struct Case {
        std::int32_t command;
        std::string folder;
    };
    const char* home = std::getenv("HOME");
    // One command starts in the repositories folder and the other in HOME, or in "/" when HOME is
    // unset.
    for (const Case& c : {Case{32791, repositories->string()}, Case{32816, home ? home : "/"}}) {
        SCOPED_TRACE(c.command);
        // A stand-in terminal that writes down how it was started.
        const std::filesystem::path out = temp_.path() / ("terminal-" + std::to_string(c.command));
        // The script writes its working directory, each argument prefixed with "arg:", and its
        // PATH to a .tmp file, then moves it into place.
        const std::filesystem::path terminal = temp_.write(
            "terminal-" + std::to_string(c.command) + ".sh",
            "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"arg:$a\"; done; echo \"path:$PATH\"; } > '" +
                out.string() + ".tmp' && mv '" + out.string() + ".tmp' '" + out.string() + "'\n");
        ::chmod(terminal.c_str(), 0755);
        ::setenv("TESSARO_TERMINAL", terminal.c_str(), 1);
        // The root starts the terminal named by TESSARO_TERMINAL, which was set just above.
        EXPECT_EQ(View().InvokeCommand(c.command), S_OK);
        const std::string written = WaitForFile(out);
        ::unsetenv("TESSARO_TERMINAL");
        // The first line is the pwd output, so it shows the folder the terminal was started in.
        EXPECT_EQ(written.substr(0, written.find('\n')), c.folder) << written;
        // The terminal must be asked to run /bin/sh -c with a command.
        EXPECT_NE(written.find("arg:-e\narg:/bin/sh\narg:-c\n"), std::string::npos) << written;
        // The shell must be named tessaro-shell and be given tsrovars.sh from the install
        // directory.
        EXPECT_NE(written.find("arg:tessaro-shell\narg:" + installDir + "/tsrovars.sh\n"), std::string::npos) << written;
        // PATH must begin with the install directory.
        EXPECT_NE(written.find("path:" + installDir + ":"), std::string::npos) << written;
        EXPECT_EQ(presenter_.count(), 0u);
    }
}

TEST_F(RootItemTest, EnablingHalyxAsksFirst) {
    StartProvider();
    // State 1 with start mode 4 shows the disabled panel that carries the Enable link.
    script_.halyx = {1, 4};
    OpenConsole();
    // The confirmation is answered with IDNO.
    presenter_.Answer(platform::IDNO);
    platform::ModalInterceptor modal;
    bool cancelled = false;
    ASSERT_EQ(View().ClickLink("tessaro://EnableHalyxService/", &cancelled), S_OK);
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(presenter_.count(), 1u);
    const platform::TaskDialogSpec taskDialog = presenter_.last().taskDialog;
    EXPECT_EQ(taskDialog.windowTitle, "Tessaro Server");
    EXPECT_EQ(taskDialog.mainInstruction, "Are you sure you want to enable the HALYX service?");
    EXPECT_EQ(taskDialog.commonButtons, platform::TDCBF_YES_BUTTON | platform::TDCBF_NO_BUTTON);
    EXPECT_TRUE(taskDialog.enableHyperlinks);
    EXPECT_NE(taskDialog.content.find("<a href=\"https://"), std::string::npos) << taskDialog.content;
    // After No, no modal window opens and the page still shows HALYX as disabled.
    EXPECT_TRUE(modal.seen().empty()) << "No starts nothing";
    EXPECT_TRUE(View().Document().IsRendered("halyxsvc-disabled"));
}

} // namespace

#endif
