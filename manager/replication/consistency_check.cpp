/*
 * Runs the server's replication consistency check on one repository under a modal progress dialog,
 * then confirms agreement in an information box; the message is reached only when
 * CheckReplicationConsistency returns normally.
 */
#include "manager/replication/consistency_check.h"

#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/client/ui/async_call_monitor_dlg.h"
#include "platform/ui/qt_text.h"

namespace {
constexpr std::uint32_t kConsistent = 189;
} // namespace

void RunConsistencyCheck(CModel& model, const std::string& repository, QWidget* owner) {
    // Without server support for cancelling, the progress dialog offers no Cancel.
    const bool cancellable = model.IsFeatureSupported(ServerFeature::ConsistencyCheckCancel);
    CAsyncCallMonitorDlg progress(owner, "Tessaro Server Manager", "Checking replication consistency...",
                                  "This might take several minutes if you are checking a large repository.", cancellable,
                                  "Cancelling consistency check...", "");
    model.CheckReplicationConsistency(repository, progress);
    ShowMessage(platform::AsHandle(owner), platform::MB_OK | platform::MB_ICONINFORMATION, kConsistent, repository);
}
