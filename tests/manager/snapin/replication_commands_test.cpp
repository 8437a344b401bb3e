// The replication commands of a repository node over the real provider: the consistency check
// runs under the progress dialog and shows its failure, and the seed export opens its wizard for
// the selected master.

#include "manager/client/async_call_monitor.h"
#include "manager/client/model.h"
#include "manager/replication/replication_seed_export_wizard.h"
#include "manager/snapin/repository_root_node.h"
#include "manager/snapin/root_factory.h"
#include "platform/ui/modal_runner.h"
#include "tests/manager/snapin/provider_console.h"
#include "tests/support/qt_ui_dispatcher.h"
#include "tests/support/qt_wait.h"

#include <QDialog>

namespace {

/// Waits for a call of the model to end, without a window.
class WaitingMonitor final : public IcAsyncCallMonitor {
public:
    void Run(IcAsyncCallStatus& activity) override {
        while (!activity.IsCompleted()) {
        }
    }
};

class ReplicationCommandsTest : public ProviderConsoleTest {
protected:
    void SetUp() override {
        ProviderConsoleTest::SetUp();
        platform::SetUiDispatcher(&dispatcher_);
        StartProvider();
        model_ = std::make_unique<CModel>();
        CMMCComponentData::SetRootFactory([](CModel& model, bool extension) { return CreateRootItem(model, extension); });
    }
    void TearDown() override {
        CMMCComponentData::SetRootFactory({});
        model_.reset();
        ProviderConsoleTest::TearDown();
        platform::SetUiDispatcher(nullptr);
    }

    /// Opens the console and selects the repository node `name`.
    void SelectRepository(const std::string& name) {
        const HSCOPEITEM root = OpenConsole();
        const HSCOPEITEM repositories = console_->FindChild(root, "Repositories");
        ASSERT_EQ(console_->Expand(repositories), S_OK);
        ASSERT_EQ(View().Select(console_->FindChild(repositories, name)), S_OK);
    }

    testing_support::QtUiDispatcher dispatcher_;
    std::unique_ptr<CModel> model_;
};

TEST_F(ReplicationCommandsTest, ConsistencyCheckRunsUnderTheProgressDialogAndShowsItsFailure) {
    // A seed of a master imported on this server is a slave of that master, which does not
    // answer as a master here.
    model_->CreateHalyxMaster("master", true);
    std::filesystem::create_directories(temp_.path() / "root" / "drive_c" / "Seeds");
    WaitingMonitor monitor;
    model_->ExportReplicationSeed("master", "C:\\Seeds\\copy", monitor);
    model_->ImportRepository("copy", "C:\\Seeds\\copy", 0, monitor);
    ASSERT_EQ(model_->GetRepository("copy").type, 2);
    SelectRepository("copy");
    platform::ModalInterceptor modal;
    modal.Then([](QWidget& window) {
        EXPECT_EQ(window.windowTitle(), "Tessaro Server Manager");
        auto& dialog = dynamic_cast<QDialog&>(window);
        EXPECT_TRUE(testing_support::WaitUntil([&] { return dialog.result() != 0; }));
        return dialog.result();
    });
    presenter_.clear();
    EXPECT_EQ(View().InvokeCommand(CRepositoryRootNode::kConsistencyCheck), E_FAIL);
    EXPECT_EQ(modal.seen().size(), 1u);
    ASSERT_EQ(presenter_.count(), 1u) << "the failure is shown";
    EXPECT_EQ(presenter_.last().taskDialog.mainIcon, platform::DialogIcon::Error) << presenter_.last().text;
}

TEST_F(ReplicationCommandsTest, SeedExportOpensItsWizardForTheSelectedMaster) {
    model_->CreateHalyxMaster("master", false);
    SelectRepository("master");
    platform::ModalInterceptor modal;
    std::string repository;
    modal.Then([&](QWidget& window) {
        auto& wizard = dynamic_cast<CReplicationSeedExportWizard&>(window);
        repository = wizard.GetRepositoryName();
        return static_cast<int>(platform::IDCANCEL);
    });
    presenter_.clear();
    ASSERT_EQ(View().InvokeCommand(CRepositoryRootNode::kExportSeed), S_OK);
    EXPECT_EQ(repository, "master");
    EXPECT_EQ(presenter_.count(), 0u);
}

} // namespace
