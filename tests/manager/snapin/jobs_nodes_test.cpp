// The Jobs node and its job rows: what a row shows and offers for each job state and run status,
// how rows sort, and, in the headless console over the real provider, the list with both kinds
// of job, its commands, renames, deletes, refreshes, a listing that fails and an old server.

#include "manager/client/model.h"
#include "manager/jobs/backup_job_property_sheet.h"
#include "manager/jobs/backup_job_wizard.h"
#include "manager/jobs/verify_job_property_sheet.h"
#include "manager/jobs/verify_job_wizard.h"
#include "manager/snapin/job_node.h"
#include "manager/snapin/jobs_list_node.h"
#include "platform/base/string_table.h"
#include "platform/ui/modal_runner.h"
#include "platform/wmi/locator.h"

#ifdef TESSARO_HAVE_PROVIDER
#include "tests/manager/snapin/job_wizard_driver.h"
#include "tests/manager/snapin/provider_console.h"
#include "tests/support/wmi_interposer.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The five job-row commands that Offered asks about, in this order. The expected lists in
// MenuOffersWhatTheJobStateAllows follow the same order, so reordering this array changes what
// those lists must look like.
constexpr std::int32_t kMenu300[] = {CJobNode::kRun, CJobNode::kEnd, CJobNode::kEnable, CJobNode::kDisable,
                                     CJobNode::kProperties};

// The backup-record fields the row tests vary. With the defaults it is an enabled job in state 0
// with no last run and empty details, so a brace list can name only the fields a case needs.
struct JobFacts {
    JobFacts(std::string name, bool enabled = true, std::uint32_t state = 0,
               std::optional<std::uint32_t> status = std::nullopt, std::string details = {})
        : name(std::move(name)), enabled(enabled), state(state), status(status), details(std::move(details)) {}

    std::string name;
    bool enabled;
    std::uint32_t state;
    // When empty, BackupImpl leaves the record's lastRunStatus unset. When set, the status travels
    // together with details, so details are ignored without a status.
    std::optional<std::uint32_t> status;
    std::string details;
};

// Fills a RemoteBackupJobInfo from the facts and passes ownership to CJobNodeImpl::Create. The
// incremental flag decides the type text: false gives "Backup (full)" and true gives "Backup
// (incremental)", as TypeTextsAndUnknownKinds checks.
std::unique_ptr<CJobNodeImpl> BackupImpl(const JobFacts& facts, bool incremental = false) {
    auto record = std::make_unique<RemoteBackupJobInfo>();
    record->name = facts.name;
    record->enabled = facts.enabled;
    record->state = facts.state;
    if (facts.status) record->lastRunStatus = RemoteJobRunStatus{*facts.status, facts.details};
    record->incremental = incremental;
    return CJobNodeImpl::Create(std::move(record));
}

// Builds a verify record that sets only the name and enabled. State and last run keep the record's
// defaults.
std::unique_ptr<CJobNodeImpl> VerifyImpl(const std::string& name) {
    auto record = std::make_unique<RemoteVerifyJobInfo>();
    record->name = name;
    record->enabled = true;
    return CJobNodeImpl::Create(std::move(record));
}

/// The rows' texts and menus, without a server: the rows are built from records.
class JobRowsTest : public testing::Test {
protected:
    // Each row is kept in rows_ for the fixture's lifetime, so the reference stays valid while
    // later calls add rows. Growing the vector moves only the unique_ptrs, not the nodes.
    CJobNode& Row(const JobFacts& facts) {
        rows_.push_back(std::make_unique<CJobNode>(list_, model_, BackupImpl(facts)));
        return *rows_.back();
    }

    // Asks the row for each command's menu state, starting from 0 every time so no bits carry
    // over. It keeps the commands whose state lacks kMenuHidden and ignores the text the row
    // writes.
    static std::vector<std::int32_t> Offered(CJobNode& row) {
        std::vector<std::int32_t> offered;
        for (std::int32_t command : kMenu300) {
            std::string text;
            std::uint32_t state = 0;
            row.UpdateMenuState(command, text, state);
            if (!(state & CBaseNodeItem::kMenuHidden)) offered.push_back(command);
        }
        return offered;
    }

    CModel model_; // never connected: the rows only read their records
    // Built from model_, which is declared first and so is constructed first. Destruction runs in
    // reverse: rows_ goes before list_ and model_, which the rows refer to.
    CJobsListNode list_{model_};
    std::vector<std::unique_ptr<CJobNode>> rows_;
};

// An enabled job offers Run, End and Disable in state 0 and in state 1 alike. A disabled job in
// state 0 offers only Enable and Properties, but in state 1 or 2 it still offers End.
TEST_F(JobRowsTest, MenuOffersWhatTheJobStateAllows) {
    using C = CJobNode;
    struct Case {
        bool enabled;
        std::uint32_t state;
        std::vector<std::int32_t> offered;
    };
    const Case cases[] = {
        {false, 0, {C::kEnable, C::kProperties}},
        {true, 0, {C::kRun, C::kEnd, C::kDisable, C::kProperties}},
        {false, 1, {C::kEnd, C::kEnable, C::kProperties}},
        {false, 2, {C::kEnd, C::kEnable, C::kProperties}},
        {true, 1, {C::kRun, C::kEnd, C::kDisable, C::kProperties}},
    };
    // Each case adds a new row named "job", so one case's menu state cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " state " << c.state);
        EXPECT_EQ(Offered(Row({"job", c.enabled, c.state})), c.offered);
    }
}

// Column 2 is the status, 3 the last run, 4 its details. Statuses 0 and 1 look like no status at
// all: empty last run and picture 14. Status 2 gives Success and 15, 3 gives Error and 16, and 4
// and 5 share 17. Every disabled case shows picture 18 whatever its state or status. A state of 1
// or 2 names the status column even when the job is disabled.
TEST_F(JobRowsTest, StateLastRunAndPictureFollowTheRecord) {
    struct Case {
        JobFacts facts;
        const char* state;
        const char* lastRun;
        int image;
    };
    const Case cases[] = {
        {{"j", true, 0, std::nullopt}, "Ready", "", 14},
        {{"j", true, 0, 0u}, "Ready", "", 14},
        {{"j", true, 0, 1u}, "Ready", "", 14},
        {{"j", true, 0, 2u}, "Ready", "Success", 15},
        {{"j", true, 0, 3u, "Disk full"}, "Ready", "Error", 16},
        {{"j", true, 0, 4u}, "Ready", "Warning", 17},
        {{"j", true, 0, 5u}, "Ready", "Interrupted", 17},
        {{"j", false, 0, 2u}, "Disabled", "Success", 18},
        {{"j", false, 0, 3u}, "Disabled", "Error", 18},
        {{"j", true, 1, std::nullopt}, "Running", "", 14},
        {{"j", false, 1, std::nullopt}, "Running", "", 18},
        {{"j", true, 2, 2u}, "Stopping", "Success", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << (c.facts.status ? int(*c.facts.status) : -1) << " enabled "
                                        << c.facts.enabled << " state " << c.facts.state);
        CJobNode& row = Row(c.facts);
        EXPECT_EQ(row.GetResultPaneColumnText(2), c.state);
        EXPECT_EQ(row.GetResultPaneColumnText(3), c.lastRun);
        // The details column repeats the record's details. These are empty in every case except
        // the one with "Disk full".
        EXPECT_EQ(row.GetResultPaneColumnText(4), c.facts.details);
        EXPECT_EQ(row.GetImageIndex(), c.image);
    }
}

// The type text comes from the record kind and the incremental flag. A verify row's name column
// and display name both show the job name.
TEST_F(JobRowsTest, TypeTextsAndUnknownKinds) {
    EXPECT_EQ(BackupImpl({"a"}, false)->GetTypeText(), "Backup (full)");
    EXPECT_EQ(BackupImpl({"a"}, true)->GetTypeText(), "Backup (incremental)");
    EXPECT_EQ(VerifyImpl("v")->GetTypeText(), "Verify");
    CJobNode row(list_, model_, VerifyImpl("weekly"));
    EXPECT_EQ(row.GetResultPaneColumnText(0), "weekly");
    EXPECT_EQ(row.GetResultPaneColumnText(1), "Verify");
    EXPECT_EQ(row.GetDisplayName(), "weekly");
    // A null record is not a kind Create knows, so Create throws Exception with the text checked
    // below instead of building an impl.
    try {
        CJobNodeImpl::Create(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.GetMessage(), "Unexpected background job type.");
    }
}

// Column 0 sorts case-insensitively with numbers compared by value, so "Job 2" < "job 3" < "Job
// 10". Equal texts in other columns fall back to name order. For example, the three Success rows
// in column 3 come out as Job 2, job 3, Job 10.
TEST_F(JobRowsTest, SortsByColumnTextNaturallyWithNamesBreakingTies) {
    std::vector<CBaseNodeItem*> rows = {&Row({"Job 10", true, 0, 2u}), &Row({"zeta", true, 0, std::nullopt}),
                                        &Row({"Job 2", true, 0, 2u}), &Row({"alpha", true, 0, 3u}),
                                        &Row({"job 3", false, 0, 2u})};
    // Copies rows, so each sort starts from the same build order. CompareItems' sign becomes the
    // less-than that stable_sort needs.
    auto sortedBy = [&](int column) {
        std::vector<CBaseNodeItem*> order = rows;
        std::stable_sort(order.begin(), order.end(), [&](CBaseNodeItem* a, CBaseNodeItem* b) {
            int result = 0;
            // Two job rows must always compare with S_OK. The order is only carried out through
            // the result parameter.
            EXPECT_EQ(list_.CompareItems(column, a, b, &result), S_OK);
            return result < 0;
        });
        std::vector<std::string> names;
        for (CBaseNodeItem* row : order) names.push_back(row->GetDisplayName());
        return names;
    };
    EXPECT_EQ(sortedBy(0), (std::vector<std::string>{"alpha", "Job 2", "job 3", "Job 10", "zeta"}));
    EXPECT_EQ(sortedBy(3), (std::vector<std::string>{"zeta", "alpha", "Job 2", "job 3", "Job 10"}))
        << "no status first, then Error, then Success in name order";
    EXPECT_EQ(sortedBy(2), (std::vector<std::string>{"job 3", "alpha", "Job 2", "Job 10", "zeta"}))
        << "Disabled before Ready";
    int result = 0;
    // A job row compared with the list node itself is refused with E_INVALIDARG rather than
    // ordered.
    EXPECT_EQ(list_.CompareItems(0, rows[0], &list_, &result), E_INVALIDARG);
}

#ifdef TESSARO_HAVE_PROVIDER

using platform::wmi::CallContext;
using platform::wmi::CallResult;
using platform::wmi::ClassDef;
using platform::wmi::ConnectOptions;
using platform::wmi::Object;
using platform::wmi::Services;

/// Faults laid over the real provider's connections: an older server version, a job listing
/// that fails.
struct Faults {
    // Passed to GetInstanceReportingVersion on every instance read through a faulty connection.
    std::string version;
    // The test flips this between refreshes. It is read on every enumeration, so the next listing
    // sees the change.
    std::atomic<bool> failJobListing{false};
};

// Passes every call to the wrapped services, except that instance reads report faults_.version and
// job enumeration can fail.
class FaultyServices final : public testing_support::ForwardingServices {
public:
    FaultyServices(std::shared_ptr<Services> inner, Faults& faults)
        : ForwardingServices(std::move(inner)), faults_(faults) {}

    Object GetInstance(std::string_view path) override { return GetInstanceReportingVersion(path, faults_.version); }
    std::vector<Object> EnumerateInstances(std::string_view name) override {
        // Only the "Tessaro_Job" listing fails. AListingThatFailsShowsWhyUntilARefreshSucceeds
        // expects the pane to show "WMI access denied." and not this message, so the view
        // describes the error code.
        if (faults_.failJobListing && name == "Tessaro_Job")
            throw platform::wmi::CallFailure(WBEM_E_ACCESS_DENIED, "The job store is locked.");
        return ForwardingServices::EnumerateInstances(name);
    }

private:
    // A reference to the fixture's faults_, which must outlive every connection created through
    // UseFaults.
    Faults& faults_;
};

/// The menu entries as "TOP|NEW:command:text / status text", the default item marked with "*".
std::vector<std::string> MenuOf(platform::HeadlessView& view) {
    // Entries with command id 0 are left out. Insertion points other than top and new are written
    // as "other", so an unexpected placement still shows up in a comparison.
    std::vector<std::string> entries;
    for (const platform::MenuEntry& entry : view.ContextMenu()) {
        if (entry.commandId == 0) continue;
        const char* point = entry.insertionPoint == CCM_INSERTIONPOINTID_PRIMARY_TOP   ? "TOP"
                            : entry.insertionPoint == CCM_INSERTIONPOINTID_PRIMARY_NEW ? "NEW"
                                                                                       : "other";
        entries.push_back(std::string(point) + ":" + std::to_string(entry.commandId) + ":" + entry.name +
                          ((entry.specialFlags & CCM_SPECIAL_DEFAULT_ITEM) ? "*" : "") + " / " + entry.statusText);
    }
    return entries;
}

// One inner list per toolbar, in the view's order, holding its buttons' command ids.
std::vector<std::vector<int>> ToolbarButtons(const platform::HeadlessView& view) {
    std::vector<std::vector<int>> toolbars;
    for (const platform::ToolbarInfo& toolbar : view.Toolbars()) {
        toolbars.emplace_back();
        for (const platform::ToolbarButtonInfo& button : toolbar.buttons) toolbars.back().push_back(button.commandId);
    }
    return toolbars;
}

// The directory is C:\Backups followed by the job name. Without the incremental flag the policy
// keeps its default, and the row then reads "Backup (full)".
RemoteNewBackupJob NewBackupJob(const std::string& name, bool incremental) {
    RemoteNewBackupJob job;
    job.name = name;
    job.backupDirectory = "C:\\Backups\\" + name;
    job.schedule = {{1, 3, 5}, 22, 30};
    if (incremental) job.policy = {RemoteBackupPolicy::kIncremental, 0, 3, 0};
    return job;
}

class JobsNodesTest : public ProviderConsoleTest {
protected:
    // The base setup runs first, then the provider starts, and only then is model_ created. model_
    // is the test's own client, used to seed the server and read it back apart from the console.
    void SetUp() override {
        ProviderConsoleTest::SetUp();
        StartProvider();
        model_ = std::make_unique<CModel>();
    }
    // Releases model_ before the base teardown, the reverse of SetUp.
    void TearDown() override {
        model_.reset();
        ProviderConsoleTest::TearDown();
    }

    /// Installs the fault layer over the provider; set before the console connects.
    void UseFaults() {
        // Every Services the real locator hands out is wrapped in a FaultyServices that shares
        // faults_. The platform is given only a raw pointer, so faulty_ owns the interposer for
        // the rest of the test.
        faulty_ = std::make_unique<testing_support::InterposingLocator>(*locator_, [this](std::shared_ptr<Services> inner) {
            return std::make_shared<FaultyServices>(std::move(inner), faults_);
        });
        platform::wmi::SetLocator(faulty_.get());
    }

    // Opens the console, finds the "Jobs" child of the root and selects it in the default view.
    // The scope item is remembered in jobs_. EXPECT rather than ASSERT lets a missing node report
    // and go on.
    HSCOPEITEM OpenJobs() {
        const HSCOPEITEM root = OpenConsole();
        jobs_ = console_->FindChild(root, "Jobs");
        EXPECT_NE(jobs_, 0u);
        EXPECT_EQ(View().Select(jobs_), S_OK);
        return jobs_;
    }

    // One column's texts, in whatever order the view holds its rows at the moment.
    std::vector<std::string> Column(int column) {
        std::vector<std::string> texts;
        for (const platform::ResultRow& row : View().Rows()) texts.push_back(View().RowText(row.id, column));
        return texts;
    }

    /// Name, type, status, last run and picture of each row, in the view's order.
    std::vector<std::string> Shown() {
        std::vector<std::string> rows;
        for (const platform::ResultRow& row : View().Rows()) {
            std::string line;
            // Columns 0 to 3 are joined with "|" and followed by the picture index. The details
            // column is not part of the line.
            for (int column = 0; column < 4; ++column) line += View().RowText(row.id, column) + "|";
            rows.push_back(line + std::to_string(View().RowInfo(row.id)->image));
        }
        return rows;
    }

    // Returns the first row whose name column matches, or 0 when none does; SelectRow asserts on
    // that 0.
    HRESULTITEM RowId(const std::string& name) {
        for (const platform::ResultRow& row : View().Rows())
            if (View().RowText(row.id, 0) == name) return row.id;
        return 0;
    }

    void SelectRow(const std::string& name) {
        const HRESULTITEM id = RowId(name);
        ASSERT_NE(id, 0u) << "no row " << name;
        ASSERT_EQ(View().SelectRow(id), S_OK);
    }

    // Names in the order ListJobs returns them, which the tests take as the server's order.
    std::vector<std::string> ServerJobs() {
        std::vector<std::string> names;
        for (const auto& job : model_->ListJobs()) names.push_back(job->name);
        return names;
    }

    std::unique_ptr<CModel> model_;
    Faults faults_;
    std::unique_ptr<testing_support::InterposingLocator> faulty_;
    // The Jobs scope item, set by OpenJobs; it stays 0 until then.
    HSCOPEITEM jobs_ = 0;
};

// Rows are compared with ServerJobs instead of a fixed list, so the server's order is not assumed.
// Shown is sorted before comparing, so only the content of each row counts.
TEST_F(JobsNodesTest, ListsBothKindsInServerOrderWithColumnsMenusAndVerbs) {
    model_->CreateBackupJob(NewBackupJob("nightly", false));
    model_->CreateVerifyJob("weekly check", "", true, {}, {{0}, 3, 0});
    model_->CreateBackupJob(NewBackupJob("incremental", true));
    OpenJobs();

    EXPECT_EQ(console_->ScopeItem(jobs_)->image, 6);
    EXPECT_FALSE(console_->ScopeItem(jobs_)->expandable);
    EXPECT_EQ(View().Kind(), platform::ResultViewKind::List);
    EXPECT_EQ(View().ViewOptions(), MMC_VIEW_OPTIONS_NONE) << "the node sorts its rows itself";
    std::vector<std::pair<std::string, int>> columns;
    for (const platform::ResultColumn& column : View().Columns()) columns.emplace_back(column.title, column.width);
    EXPECT_EQ(columns, (std::vector<std::pair<std::string, int>>{
                           {"Name", 150}, {"Type", 150}, {"Status", 65}, {"Last Run", 80}, {"Last Run Details", 300}}));
    EXPECT_EQ(Column(0), ServerJobs()) << "the server's order";
    std::vector<std::string> shown = Shown();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"incremental|Backup (incremental)|Ready||14",
                                               "nightly|Backup (full)|Ready||14", "weekly check|Verify|Ready||14"}));
    // With no row selected, each create command appears twice with the same id: once at the top
    // and once under New, with different texts.
    EXPECT_EQ(MenuOf(View()), (std::vector<std::string>{"TOP:32819:Create &Backup Job... / Creates a new backup job.",
                                                        "TOP:32821:Create Ve&rification Job... / Creates a new verify job.",
                                                        "NEW:32819:&Backup Job... / Creates a new backup job.",
                                                        "NEW:32821:&Verification Job... / Creates a new verify job."}));
    EXPECT_EQ(ToolbarButtons(View()), (std::vector<std::vector<int>>{{32791, 32816}}));
    EXPECT_TRUE(View().VerbEnabled(MMC_VERB_REFRESH));
    EXPECT_FALSE(View().VerbEnabled(MMC_VERB_DELETE));

    // The verify job is enabled and in state 0, so its menu matches that case in
    // MenuOffersWhatTheJobStateAllows: no Enable, and Properties is the default item.
    SelectRow("weekly check");
    EXPECT_EQ(MenuOf(View()), (std::vector<std::string>{"TOP:32820:&Run / Runs the selected job.",
                                                        "TOP:32824:&End / Ends the selected job.",
                                                        "TOP:32823:D&isable / Disables the selected job.",
                                                        "TOP:32796:&Properties* / Opens the properties dialog box for the "
                                                        "current selection."}));
    for (MMC_CONSOLE_VERB verb : {MMC_VERB_DELETE, MMC_VERB_RENAME, MMC_VERB_REFRESH}) EXPECT_TRUE(View().VerbEnabled(verb));
    // Selecting a row puts a Properties toolbar ahead of the list's toolbar.
    EXPECT_EQ(ToolbarButtons(View()), (std::vector<std::vector<int>>{{32796}, {32791, 32816}}));
    // Listing and selecting must not raise any message box.
    EXPECT_EQ(presenter_.count(), 0u);
}

TEST_F(JobsNodesTest, DisableEnableAndFailedRunUpdateOnlyTheirRow) {
    model_->CreateBackupJob(NewBackupJob("nightly", false));
    model_->CreateVerifyJob("weekly", "", true, {}, {{0}, 3, 0});
    OpenJobs();
    // A second view on the same node checks that a command run in one view updates the row in the
    // other.
    const int second = console_->CreateView();
    ASSERT_EQ(View(second).Select(jobs_), S_OK);

    SelectRow("nightly");
    // The command reaches the server, as GetJob confirms. Only the nightly row changes, to
    // Disabled with picture 18; weekly stays Ready.
    ASSERT_EQ(View().InvokeCommand(CJobNode::kDisable), S_OK);
    EXPECT_FALSE(model_->GetJob("nightly")->enabled);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"nightly|Backup (full)|Disabled||18", "weekly|Verify|Ready||14"}));
    EXPECT_EQ(View(second).RowText(View(second).Rows().at(0).id, 2), "Disabled") << "every view shows the new state";
    EXPECT_EQ(View(second).RowInfo(View(second).Rows().at(0).id)->image, 18);
    // Matches the disabled, state 0 case: the menu keeps only Enable and Properties.
    EXPECT_EQ(MenuOf(View()).size(), 2u) << "Enable and Properties";

    ASSERT_EQ(View().InvokeCommand(CJobNode::kEnable), S_OK);
    EXPECT_TRUE(model_->GetJob("nightly")->enabled);
    EXPECT_EQ(Shown().at(0), "nightly|Backup (full)|Ready||14");

    // The job service is not running: the server refuses, the row stays as it was.
    ASSERT_EQ(View().InvokeCommand(CJobNode::kRun), E_FAIL);
    // The refusal reaches the user as exactly one message box, and the command returns E_FAIL.
    ASSERT_EQ(presenter_.count(), 1u);
    EXPECT_NE(presenter_.last().text.find("not running"), std::string::npos) << presenter_.last().text;
    EXPECT_EQ(Shown().at(0), "nightly|Backup (full)|Ready||14");
}

// The cases run one after another on the same row, so each starts where the last one left off. The
// final case renames "nightly", which the case before it produced.
TEST_F(JobsNodesTest, RenameChecksTheNameAndOnlyCaseChangesSkipTheUniquenessCheck) {
    model_->CreateBackupJob(NewBackupJob("Nightly", false));
    model_->CreateVerifyJob("weekly", "", true, {}, {{0}, 3, 0});
    OpenJobs();
    SelectRow("Nightly");

    // The same invalid-name text is expected for a colon and for a leading dot, so it is loaded
    // once here.
    const std::string invalid = platform::LoadString(213);
    struct Case {
        const char* name;
        HRESULT result;
        std::string message;
        std::vector<std::string> after;
    };
    // An empty or unchanged name gives S_FALSE with no box. A duplicate is found
    // case-insensitively and reported with the name as typed. "nightly" differs from "Nightly"
    // only in case, so it is allowed. Surrounding spaces are trimmed before saving.
    const Case cases[] = {
        {"", S_FALSE, "", {"Nightly", "weekly"}},
        {"Nightly", S_FALSE, "", {"Nightly", "weekly"}},
        {"bad:name", S_FALSE, invalid, {"Nightly", "weekly"}},
        {".hidden", S_FALSE, invalid, {"Nightly", "weekly"}},
        {"weekly", S_FALSE, "A job named 'weekly' already exists. Please pick another name.", {"Nightly", "weekly"}},
        {"WEEKLY", S_FALSE, "A job named 'WEEKLY' already exists. Please pick another name.", {"Nightly", "weekly"}},
        {"nightly", S_OK, "", {"nightly", "weekly"}},
        {" every night ", S_OK, "", {"every night", "weekly"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the count covers only this rename.
        presenter_.clear();
        EXPECT_EQ(View().Rename(c.name), c.result);
        if (c.message.empty()) {
            EXPECT_EQ(presenter_.count(), 0u);
        } else {
            ASSERT_EQ(presenter_.count(), 1u);
            EXPECT_EQ(presenter_.last().text, c.message);
        }
        // Both the view and the server are checked, so a refused rename must leave the server
        // unchanged too.
        EXPECT_EQ(Column(0), c.after);
        EXPECT_EQ(ServerJobs(), c.after);
    }
}

// The first command's wizard is cancelled through IDCANCEL. The status history then has no
// "Refreshing...", so a cancelled wizard leaves the list unreloaded. The next two wizards are
// driven to Finish.
TEST_F(JobsNodesTest, JobsCreatedByTheWizardsAppearAfterTheWizardEnds) {
    model_->CreateRepository("alpha", false);
    OpenJobs();
    EXPECT_TRUE(View().Rows().empty());
    platform::ModalInterceptor modal;
    modal.ThenAnswer(platform::IDCANCEL);
    ASSERT_EQ(View().InvokeCommand(CJobsListNode::kCreateBackupJob), S_OK);
    // A reference into the view's history, checked before any later command adds to it.
    const std::vector<std::string>& status = View().StatusHistory();
    EXPECT_EQ(std::find(status.begin(), status.end(), "Refreshing..."), status.end()) << "nothing was created";

    modal.Then([](QWidget& window) { return job_wizard_test::CreateThroughWizard(dynamic_cast<CBackupJobWizard&>(window), "nightly"); });
    ASSERT_EQ(View().InvokeCommand(CJobsListNode::kCreateBackupJob), S_OK);
    modal.Then([](QWidget& window) { return job_wizard_test::CreateThroughWizard(dynamic_cast<CVerifyJobWizard&>(window), "weekly"); });
    ASSERT_EQ(View().InvokeCommand(CJobsListNode::kCreateVerifyJob), S_OK);
    EXPECT_EQ(modal.seen(), (std::vector<std::string>{"Create Backup Job", "Create Backup Job", "Create Verification Job"}));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"nightly", "weekly"}));
    // The backup job was made by accepting every proposal, and the wizard proposes the incremental
    // type for it.
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Backup (incremental)", "Verify"})) << "the proposed type";
    EXPECT_EQ(presenter_.count(), 0u) << (presenter_.count() ? presenter_.last().text : "");
    EXPECT_EQ(modal.unexpected(), 0u);
}

// Each of the three expected windows is recorded and cancelled. A double-click on nightly opens
// the backup sheet. The menu command and the toolbar button on weekly both open the verify sheet.
TEST_F(JobsNodesTest, PropertiesOpenTheSheetOfTheJobsKind) {
    model_->CreateBackupJob(NewBackupJob("nightly", false));
    model_->CreateVerifyJob("weekly", "", true, {}, {{0}, 3, 0});
    OpenJobs();
    platform::ModalInterceptor modal;
    std::vector<std::string> opened;
    const auto record = [&](QWidget& window) {
        opened.push_back(dynamic_cast<CBackupJobPropertySheet*>(&window)   ? "backup"
                         : dynamic_cast<CVerifyJobPropertySheet*>(&window) ? "verify"
                                                                            : "other");
        return platform::IDCANCEL;
    };
    modal.Then(record).Then(record).Then(record);
    ASSERT_EQ(View().DoubleClickRow(RowId("nightly")), S_OK);
    SelectRow("weekly");
    ASSERT_EQ(View().InvokeCommand(CJobNode::kProperties), S_OK);
    ASSERT_EQ(View().ClickToolbarButton(CJobNode::kProperties), S_OK);
    EXPECT_EQ(opened, (std::vector<std::string>{"backup", "verify", "verify"}));
    EXPECT_EQ(View().Selected(), jobs_) << "a double-click does not leave the list";

    // A job deleted elsewhere cannot be read: the failure is shown and the row stays.
    model_->DeleteJob("weekly");
    // The selected weekly row can no longer be read. The command returns E_FAIL with one message
    // box, and no fourth window is intercepted.
    EXPECT_EQ(View().InvokeCommand(CJobNode::kProperties), E_FAIL);
    EXPECT_EQ(presenter_.count(), 1u);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"nightly", "weekly"}));
    EXPECT_EQ(modal.unexpected(), 0u);
}

// The first pass answers No and the row stays; the second answers Yes and the job is deleted. The
// row is selected again on each pass before the delete.
TEST_F(JobsNodesTest, DeleteAsksFirstAndReloadsTheList) {
    model_->CreateBackupJob(NewBackupJob("nightly", false));
    model_->CreateVerifyJob("weekly", "", true, {}, {{0}, 3, 0});
    OpenJobs();
    for (int answer : {platform::IDNO, platform::IDYES}) {
        presenter_.clear();
        presenter_.Answer(answer);
        SelectRow("nightly");
        ASSERT_EQ(View().Delete(), S_OK);
        ASSERT_EQ(presenter_.count(), 1u);
        EXPECT_EQ(presenter_.last().text, "Are you sure you want to delete job 'nightly'?");
        // A Yes/No warning whose second button, No, is the default.
        EXPECT_EQ(presenter_.last().flags, platform::MB_YESNO | platform::MB_ICONWARNING | platform::MB_DEFBUTTON2);
    }
    EXPECT_EQ(Column(0), std::vector<std::string>{"weekly"});
    EXPECT_EQ(ServerJobs(), std::vector<std::string>{"weekly"});
}

// Changes made through model_ do not show until a refresh. A refresh with a row selected reloads
// the whole list, so weekly appears too, and the status is empty again afterwards. A refresh from
// the scope pane drops the deleted job without any message box.
TEST_F(JobsNodesTest, RefreshOfTheListOrOfARowReadsChangesMadeElsewhere) {
    model_->CreateBackupJob(NewBackupJob("nightly", false));
    OpenJobs();
    model_->CreateVerifyJob("weekly", "", true, {}, {{0}, 3, 0});
    model_->EnableJob("nightly", false);
    EXPECT_EQ(Column(2), std::vector<std::string>{"Ready"}) << "rows are not polled";

    SelectRow("nightly");
    ASSERT_EQ(View().Refresh(), S_OK);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"nightly|Backup (full)|Disabled||18", "weekly|Verify|Ready||14"}));
    const std::vector<std::string>& status = View().StatusHistory();
    EXPECT_NE(std::find(status.begin(), status.end(), "Refreshing..."), status.end());
    EXPECT_EQ(View().StatusText(), "");

    model_->DeleteJob("nightly");
    ASSERT_EQ(View().FocusScopePane(), S_OK);
    ASSERT_EQ(View().Refresh(), S_OK);
    EXPECT_EQ(Column(0), std::vector<std::string>{"weekly"});
    EXPECT_EQ(presenter_.count(), 0u);
}

// The failing listing turns the result pane into an error message, and a refresh that still fails
// keeps it. Once the fault is cleared, a refresh restores the five-column list.
TEST_F(JobsNodesTest, AListingThatFailsShowsWhyUntilARefreshSucceeds) {
    model_->CreateBackupJob(NewBackupJob("nightly", false));
    UseFaults();
    faults_.failJobListing = true;
    OpenJobs();
    EXPECT_EQ(View().Kind(), platform::ResultViewKind::Message);
    EXPECT_EQ(View().Message().title, "Unable to display background jobs");
    EXPECT_EQ(View().Message().body, "WMI access denied.") << "the error's text";
    EXPECT_EQ(View().Message().icon, Icon_Error);
    ASSERT_EQ(View().Refresh(), S_OK);
    EXPECT_EQ(View().Kind(), platform::ResultViewKind::Message) << "still failing";

    faults_.failJobListing = false;
    ASSERT_EQ(View().Refresh(), S_OK);
    EXPECT_EQ(View().Kind(), platform::ResultViewKind::List);
    EXPECT_EQ(View().Columns().size(), 5u);
    EXPECT_EQ(Column(0), std::vector<std::string>{"nightly"});

    // A refresh that fails later drops the rows it had.
    faults_.failJobListing = true;
    ASSERT_EQ(View().Refresh(), S_OK);
    EXPECT_EQ(View().Kind(), platform::ResultViewKind::Message);
    // The scope item's cookie leads back to the CJobsListNode. Its job nodes must be gone, not
    // just hidden from the view.
    auto* list = dynamic_cast<CJobsListNode*>(CBaseNodeItem::FromCookie(console_->ScopeItem(jobs_)->cookie));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->GetJobNodes().empty());
    EXPECT_EQ(presenter_.count(), 0u) << "the failure is shown in the pane, not in a box";
}

TEST_F(JobsNodesTest, AnOldServerShowsOnlyTheNotSupportedViewAndRefusesToCreateJobs) {
    UseFaults();
    faults_.version = "3.5.0.100";
    OpenJobs();
    const auto checkMessage = [&] {
        EXPECT_EQ(View().Kind(), platform::ResultViewKind::Message);
        EXPECT_EQ(View().Message().title, "Background jobs are not supported");
        EXPECT_EQ(View().Message().body,
                  "You are remotely connected to an outdated version of Tessaro Server that does not support "
                  "background jobs. This feature is available starting from Tessaro Server 3.6.");
        EXPECT_EQ(View().Message().icon, Icon_Warning);
        EXPECT_TRUE(View().Columns().empty());
    };
    checkMessage();
    ASSERT_EQ(View().Refresh(), S_OK);
    checkMessage();

    for (std::int32_t command : {CJobsListNode::kCreateBackupJob, CJobsListNode::kCreateVerifyJob}) {
        presenter_.clear();
        ASSERT_EQ(View().InvokeCommand(command), S_OK);
        ASSERT_EQ(presenter_.count(), 1u);
        EXPECT_EQ(presenter_.last().text, platform::LoadString(205));
        EXPECT_EQ(presenter_.last().flags, platform::MB_OK | platform::MB_ICONERROR);
    }
}

// Three verify jobs and one backup job. Sorting column 3 with no runs anywhere falls back to name
// order. Sorting column 1 puts "Backup (full)" before "Verify", and the verify jobs stay in name
// order.
TEST_F(JobsNodesTest, TheViewSortsNumbersInNamesByValue) {
    for (const char* name : {"Job 10", "Job 2", "job 1"}) model_->CreateVerifyJob(name, "", true, {}, {{0}, 3, 0});
    model_->CreateBackupJob(NewBackupJob("Job 3", false));
    OpenJobs();
    EXPECT_EQ(Column(0), ServerJobs()) << "the server's order";
    ASSERT_EQ(View().SortColumn(0, false), S_OK);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"job 1", "Job 2", "Job 3", "Job 10"}));
    ASSERT_EQ(View().SortColumn(3, false), S_OK);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"job 1", "Job 2", "Job 3", "Job 10"})) << "no runs: by name";
    ASSERT_EQ(View().SortColumn(1, false), S_OK);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Job 3", "job 1", "Job 2", "Job 10"})) << "Backup (full) first";
}

#endif

} // namespace
