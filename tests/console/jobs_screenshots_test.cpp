// The background jobs of the server manager in the console window over the real provider and
// its job service: jobs run, end, are renamed and deleted from their rows, and the list with a
// running job is kept as a screenshot under the build folder's artifacts.

#include "console/console_window.h"
#include "console/scripted_screenshot.h"

#ifdef TESSARO_HAVE_SERVER_MANAGER

#include "tests/console/server_console.h"

#include "manager/client/model.h"
#include "manager/jobs/backup_job_wizard.h"
#include "manager/jobs/verify_job_wizard.h"
#include "manager/snapin/job_node.h"
#include "manager/snapin/jobs_list_node.h"
#include "platform/base/presenter.h"
#include "platform/ui/modal_runner.h"
#include "tests/manager/snapin/job_wizard_driver.h"
#include "tests/support/qt_ui_dispatcher.h"
#include "tests/support/scoped_env.h"

#include <QCoreApplication>
#include <QImage>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The names the wizards give the two jobs; rows and server jobs are looked up by them.
constexpr char kBackupJob[] = "Nightly backup";
constexpr char kVerifyJob[] = "Weekly check";

/// The console window on the Jobs node, with the job service of the local server running.
class JobsConsole {
public:
    // The dispatcher is installed before the console is used and the Jobs node selected, so
    // results posted back run through it; `dispatcher_` is declared before `console_`, so it
    // outlives the console.
    JobsConsole() {
        platform::SetUiDispatcher(&dispatcher_);
        root_ = host().FindPath({"Tessaro Server (Local)"});
        jobs_ = host().FindChild(root_, "Jobs");
        EXPECT_NE(jobs_, 0u);
        EXPECT_EQ(view().Select(jobs_), S_OK);
    }
    // Clearing the dispatcher in the destructor body, before members are destroyed, leaves no
    // global pointer to the dying `dispatcher_`.
    ~JobsConsole() { platform::SetUiDispatcher(nullptr); }

    console_test::ServerConsoleWindow& console() { return console_; }
    platform::HeadlessConsole& host() { return console_.host(); }
    platform::HeadlessView& view() { return console_.window().view(); }

    // Finds a row by the text in column 0 and returns 0 when none matches.
    HRESULTITEM Row(const std::string& name) {
        for (const platform::ResultRow& row : view().Rows())
            if (view().RowText(row.id, 0) == name) return row.id;
        return 0;
    }
    /// "status|last run" of the job's row; "" when there is no such row.
    std::string State(const std::string& name) {
        const HRESULTITEM row = Row(name);
        // Joins column 2 (status) and column 3 (last run), so a running job with no finished run
        // reads "Running|".
        return row ? view().RowText(row, 2) + "|" + view().RowText(row, 3) : std::string();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const platform::ResultRow& row : view().Rows()) names.push_back(view().RowText(row.id, 0));
        return names;
    }
    void SelectRow(const std::string& name) {
        const HRESULTITEM row = Row(name);
        ASSERT_NE(row, 0u) << name;
        ASSERT_EQ(view().SelectRow(row), S_OK);
    }
    /// Refreshes the list until the job's row reads `state` ("status|last run"), for up to 20 s.
    bool RefreshUntil(const std::string& name, const std::string& state) {
        // 200 tries 100 ms apart give the 20 s limit; the state is checked before each refresh, so
        // a row that already matches returns at once.
        for (int i = 0; i < 200; ++i) {
            if (State(name) == state) return true;
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(view().FocusScopePane(), S_OK);
            EXPECT_EQ(view().Refresh(), S_OK);
        }
        return false;
    }
    std::vector<std::string> Menu() {
        std::vector<std::string> entries;
        // Entries with command id 0 are skipped, so only runnable commands are compared.
        for (const platform::MenuEntry& entry : view().ContextMenu())
            if (entry.commandId != 0) entries.push_back(entry.name);
        return entries;
    }
    /// Has the window show the console's state now.
    void Sync() {
        console_.window().SyncNow();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Syncs first so the picture shows the current rows; the file goes under the artifacts folder
    // and must decode afterwards.
    void Picture(const std::string& file) {
        Sync();
        const QString path = QString::fromStdString(console_test::Artifact(file));
        ASSERT_TRUE(console::SaveScreenshot(console_.window(), path));
        EXPECT_FALSE(QImage(path).isNull());
    }

private:
    testing_support::QtUiDispatcher dispatcher_;
    console_test::ServerConsoleWindow console_;
    HSCOPEITEM root_ = 0;
    HSCOPEITEM jobs_ = 0;
};

/// The local server's job service, running while this lives.
class RunningJobService {
public:
    // Starts the job service for this object's lifetime.
    RunningJobService() { CModel().StartService(ServerService::Job); }
    ~RunningJobService() {
        // A failure to stop is reported as a test failure instead of leaving the destructor with
        // an exception, which would end the program.
        try {
            CModel().StopService(ServerService::Job);
        } catch (const Exception& error) {
            ADD_FAILURE() << error.GetMessage();
        }
    }
};

// Asks the server through a fresh model, apart from the console, so tests can check that changes
// reached the server.
std::vector<std::string> ServerJobs() {
    std::vector<std::string> names;
    for (const auto& job : CModel().ListJobs()) names.push_back(job->name);
    return names;
}

TEST(ServerConsole, TheCommandLinePicturesTheJobsListAndTheCreateJobWizards) {
    console_test::LocalServer local;
    {
        CModel model;
        model.CreateRepository("Docs", true);
        // The model is scoped so that the setup is complete before the console opens; one verify
        // job exists before any wizard runs.
        model.CreateVerifyJob(kVerifyJob, "Sundays", true, {}, {{0}, 4, 30});
    }
    platform::RecordingPresenter presenter;
    {
        console_test::ServerConsoleWindow console;
        ASSERT_TRUE(console.opened());
        // An empty command pictures the list itself; 0 means the scripted run succeeded, and the
        // one row is the verify job.
        ASSERT_EQ(console.Scripted("Jobs", "", console_test::Artifact("jobs-list-from-command.png")), 0);
        EXPECT_EQ(console.window().resultList()->topLevelItemCount(), 1);
        for (const char* command : {"Create Backup Job", "Create Verification Job"}) {
            SCOPED_TRACE(command);
            const std::string file =
                console_test::Artifact(std::string(command) == "Create Backup Job" ? "create-backup-job-from-command.png"
                                                                                   : "create-verification-job-from-command.png");
            ASSERT_EQ(console.Scripted("Jobs", command, file), 0);
            // The wizard's picture is narrower than the console window, which shows the wizard was
            // pictured alone.
            EXPECT_LT(QImage(QString::fromStdString(file)).width(), console.window().width())
                << "the wizard, not the console, is pictured";
        }
        EXPECT_EQ(ServerJobs(), std::vector<std::string>{kVerifyJob}) << "the wizards were cancelled";
    }
    EXPECT_EQ(presenter.count(), 0u);
}

TEST(ServerConsole, JobsRunEndAreRenamedAndDeletedFromTheirRows) {
    // Each repository of a run takes two seconds longer, so a run can be watched and ended.
    testing_support::ScopedEnv testMode("TESSARO_PROVIDER_TEST", "1");
    testing_support::ScopedEnv slowRuns("TESSARO_JOB_STEP_DELAY_MS", "2000");
    console_test::LocalServer local;
    {
        CModel model;
        model.CreateRepository("Docs", true);
        model.CreateRepository("Website", false);
    }
    RunningJobService service;
    platform::RecordingPresenter presenter;
    {
        JobsConsole jobs;
        ASSERT_TRUE(jobs.console().opened());
        EXPECT_TRUE(jobs.Names().empty());
        {
            // Handlers answer modals in the order queued, matching the backup and then the verify
            // command below; `unexpected` counts modals that no handler answered.
            platform::ModalInterceptor modal;
            modal.Then([](QWidget& window) {
                return job_wizard_test::CreateThroughWizard(dynamic_cast<CBackupJobWizard&>(window), kBackupJob);
            });
            modal.Then([](QWidget& window) {
                return job_wizard_test::CreateThroughWizard(dynamic_cast<CVerifyJobWizard&>(window), kVerifyJob);
            });
            ASSERT_EQ(jobs.view().InvokeCommand(CJobsListNode::kCreateBackupJob), S_OK);
            ASSERT_EQ(jobs.view().InvokeCommand(CJobsListNode::kCreateVerifyJob), S_OK);
            EXPECT_EQ(modal.unexpected(), 0u);
        }
        EXPECT_EQ(jobs.Names(), (std::vector<std::string>{kBackupJob, kVerifyJob}));
        EXPECT_EQ(ServerJobs(), (std::vector<std::string>{kBackupJob, kVerifyJob}));
        jobs.Sync();
        EXPECT_EQ(jobs.console().window().resultList()->headerItem()->text(4), "Last Run Details");

        // Run: the row shows the run, the list is pictured, and a refresh after it shows success.
        jobs.SelectRow(kBackupJob);
        ASSERT_EQ(jobs.view().InvokeCommand(CJobNode::kRun), S_OK);
        // While the run lasts, the last-run column is empty.
        ASSERT_TRUE(jobs.RefreshUntil(kBackupJob, "Running|"));
        jobs.Picture("jobs_list_running.png");
        EXPECT_EQ(jobs.console().window().resultList()->topLevelItem(0)->text(2), "Running");
        ASSERT_TRUE(jobs.RefreshUntil(kBackupJob, "Ready|Success"));
        EXPECT_EQ(jobs.view().RowInfo(jobs.Row(kBackupJob))->image, 15);

        // A running job that is disabled can still be ended; End waits for the run to stop.
        jobs.SelectRow(kVerifyJob);
        // The verify job is started and then disabled while it runs; it keeps running, and its
        // menu offers End and Enable.
        ASSERT_EQ(jobs.view().InvokeCommand(CJobNode::kRun), S_OK);
        ASSERT_TRUE(jobs.RefreshUntil(kVerifyJob, "Running|"));
        jobs.SelectRow(kVerifyJob);
        ASSERT_EQ(jobs.view().InvokeCommand(CJobNode::kDisable), S_OK);
        EXPECT_EQ(jobs.State(kVerifyJob), "Running|");
        EXPECT_EQ(jobs.Menu(), (std::vector<std::string>{"&End", "E&nable", "&Properties"}));
        // End returns only after the run stopped, well under 10 s despite the 2 s steps.
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(jobs.view().InvokeCommand(CJobNode::kEnd), S_OK);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        // After End the row is read again, so it shows the disabled status and the interrupted run
        // at once.
        EXPECT_EQ(jobs.State(kVerifyJob), "Disabled|Interrupted") << "the row is read again once the job stopped";
        EXPECT_EQ(jobs.view().RowInfo(jobs.Row(kVerifyJob))->image, 18);
        EXPECT_EQ(CModel().GetJob(kVerifyJob)->state, 0u);

        // Rename and delete; the server agrees.
        jobs.SelectRow(kBackupJob);
        ASSERT_EQ(jobs.view().Rename("Every night"), S_OK);
        EXPECT_EQ(jobs.Names(), (std::vector<std::string>{"Every night", kVerifyJob}));
        EXPECT_EQ(ServerJobs(), (std::vector<std::string>{"Every night", kVerifyJob}));
        // Yes is queued for the delete confirmation, the only message box this test expects, as
        // checked after the block.
        presenter.Answer(platform::IDYES);
        jobs.SelectRow(kVerifyJob);
        ASSERT_EQ(jobs.view().Delete(), S_OK);
        EXPECT_EQ(jobs.Names(), std::vector<std::string>{"Every night"});
        EXPECT_EQ(ServerJobs(), std::vector<std::string>{"Every night"});
        jobs.Picture("jobs_list_after_delete.png");
    }
    EXPECT_EQ(presenter.count(), 1u) << "only the delete question";
}

} // namespace

#endif
