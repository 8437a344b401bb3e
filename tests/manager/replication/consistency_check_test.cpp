// "Perform Consistency Check" over the scripted provider, which stands in for a slave whose
// master answers: agreement is told with string 189 after the progress dialog, a failure reaches
// the caller (the node reports it) without that message.

#include "manager/client/error_presentation.h"
#include "manager/replication/consistency_check.h"
#include "platform/ui/modal_runner.h"
#include "tests/manager/replication/scripted_replication_fixture.h"
#include "tests/support/qt_wait.h"

#include <QDialog>

namespace replication_test {
namespace {

class ConsistencyCheckTest : public ScriptedReplicationTest {
protected:
    /// Answers the progress dialog once the check has ended.
    void ExpectProgressDialog() {
        modal.Then([](QWidget& window) {
            EXPECT_EQ(window.windowTitle(), "Tessaro Server Manager");
            auto& dialog = dynamic_cast<QDialog&>(window);
            EXPECT_TRUE(testing_support::WaitUntil([&] { return dialog.result() != 0; }));
            return dialog.result();
        });
    }

    platform::ModalInterceptor modal;
};

TEST_F(ConsistencyCheckTest, AgreementIsToldAfterTheProgressDialog) {
    ExpectProgressDialog();
    RunConsistencyCheck(model, "copy", nullptr);
    EXPECT_EQ(CallsOf("CheckReplicationConsistency"), 1u);
    ASSERT_EQ(presenter.count(), 1u);
    EXPECT_EQ(presenter.last().text, "Repository 'copy' is consistent with the master repository.");
    EXPECT_EQ(presenter.last().flags, platform::MB_OK | platform::MB_ICONINFORMATION);
    EXPECT_EQ(modal.unexpected(), 0u);
}

TEST_F(ConsistencyCheckTest, AFailureReachesTheCallerWithoutTheAgreement) {
    scripts["CheckReplicationConsistency"] = [](Object&, const std::optional<Object>&) { FailWithReason(2); };
    ExpectProgressDialog();
    EXPECT_THROW(RunConsistencyCheck(model, "copy", nullptr), WMIClientException);
    EXPECT_EQ(presenter.count(), 0u);
}

} // namespace
} // namespace replication_test
