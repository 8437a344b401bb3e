/*
 * Drives one job row, which holds a per-kind implementation that owns the job record; every
 * column, picture and menu state is read from that record. Commands run inside Guarded, which
 * shows a raised error over the console. Run, Enable, Disable, End and Properties call the model
 * and then Reload, which reads the job again, swaps in a fresh implementation and has the parent
 * list redraw the row in every view. Delete and Refresh hand over to the list, which discards this
 * row.
 */
#include "manager/snapin/job_node.h"

#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/client/ui/async_call_monitor_dlg.h"
#include "manager/client/validators.h"
#include "manager/snapin/jobs_list_node.h"
#include "manager/snapin/node_types.h"
#include "manager/snapin/server_shell.h"
#include "platform/base/presenter.h"
#include "platform/base/text_format.h"
#include "platform/ui/qt_text.h"

#include <QString>

namespace {

constexpr std::uint32_t kDeleteQuestion = 204;
constexpr std::uint32_t kNameTaken = 207;
constexpr std::uint32_t kInvalidName = 213;

constexpr std::uint32_t kError = platform::MB_OK | platform::MB_ICONERROR;

// Compares through QString, so letters outside ASCII also match across case; it is what lets a
// rename that only changes case through.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

CJobNode::CJobNode(CJobsListNode& parent, CModel& model, std::unique_ptr<CJobNodeImpl> impl)
    : CBaseNodeItem(false), parent_(parent), model_(model) {
    TakeImpl(std::move(impl));
}

// Runs on construction and on each Reload, so the label and the picture always follow the record
// that was just taken.
void CJobNode::TakeImpl(std::unique_ptr<CJobNodeImpl> impl) {
    impl_ = std::move(impl);
    SetDisplayName(impl_->GetName());
    const int image = JobImageIndex(impl_->IsEnabled(), impl_->GetLastRunStatus());
    SetImage(image, image);
}

GUID CJobNode::GetNodeType() const { return kJobNodeType; }

std::string CJobNode::GetNodeTypeName() const { return kJobTypeName; }

// Only adds the hidden flag to the state the caller passes. For a disabled idle job (enabled
// false, state 0), Enable stays offered while Run, Disable and End are hidden; any other command
// stays offered.
void CJobNode::UpdateMenuState(std::int32_t commandId, std::string&, std::uint32_t& state) {
    const bool enabled = impl_->IsEnabled();
    const bool idle = impl_->GetState() == 0;
    bool offered = true;
    switch (commandId) {
    case kEnable: offered = !enabled; break;
    case kRun:
    case kDisable: offered = enabled; break;
    case kEnd: offered = enabled || !idle; break;
    default: break;
    }
    if (!offered) state |= kMenuHidden;
}

std::string CJobNode::GetResultPaneColumnText(int column) {
    switch (column) {
    case 0: return impl_->GetName();
    case 1: return impl_->GetTypeText();
    case 2: return JobStateText(impl_->GetState(), impl_->IsEnabled());
    case 3: return JobLastRunText(impl_->GetLastRunStatus());
    case 4: {
        const std::optional<RemoteJobRunStatus>& status = impl_->GetLastRunStatus();
        return status ? status->statusDetails : std::string();
    }
    default: return {};
    }
}

int CJobNode::GetImageIndex() { return JobImageIndex(impl_->IsEnabled(), impl_->GetLastRunStatus()); }

HRESULT CJobNode::SetVerbs(IConsoleVerb* verbs) {
    if (!verbs) return E_POINTER;
    verbs->SetVerbState(MMC_VERB_DELETE, ENABLED, true);
    verbs->SetVerbState(MMC_VERB_RENAME, ENABLED, true);
    verbs->SetVerbState(MMC_VERB_REFRESH, ENABLED, true);
    return S_OK;
}

// If GetJob or Create raises, TakeImpl is not reached and the row keeps its old record and
// picture.
void CJobNode::Reload(IConsole2* console) {
    const std::string name = GetName();
    TakeImpl(CJobNodeImpl::Create(model_.GetJob(name)));
    parent_.UpdateRow(console, *this);
}

// The monitor dialog is passed to the model's StopJob call, which receives it for the whole time
// the job is stopping.
void CJobNode::EndJob(QWidget* owner) {
    const std::string name = GetName();
    CAsyncCallMonitorDlg monitor(owner, "Tessaro Server Manager",
                                 platform::Format("Waiting for job '%s' to stop...", name.c_str()), "", false, "", "");
    model_.StopJob(name, monitor);
}

// The sheet may change the job, so the row is read again afterwards; if the sheet raises, Reload
// is skipped.
void CJobNode::OpenProperties(IConsole2* console, QWidget* owner) {
    impl_->OpenProperties(model_, owner);
    Reload(console);
}

void CJobNode::RunCommand(std::int32_t commandId, IConsole2* console, QWidget* owner) {
    const std::string name = GetName();
    switch (commandId) {
    case kRun:
        model_.StartJob(name);
        Reload(console);
        break;
    case kEnable:
    case kDisable:
        model_.EnableJob(name, commandId == kEnable);
        Reload(console);
        break;
    case kEnd:
        EndJob(owner);
        Reload(console);
        break;
    case kProperties: OpenProperties(console, owner); break;
    default: RunServerShellCommand(model_, commandId); break;
    }
}

// The owner widget is resolved before the guarded call, so any dialog a command opens sits over
// the console's main window.
HRESULT CJobNode::Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES) {
    QWidget* owner = platform::AsWidget(MainWindow(context.console));
    return Guarded(context.console, [&] { RunCommand(commandId, context.console, owner); });
}

HRESULT CJobNode::OnDoubleClick(const NodeContext& context) {
    QWidget* owner = platform::AsWidget(MainWindow(context.console));
    Guarded(context.console, [&] { OpenProperties(context.console, owner); });
    return S_OK;
}

HRESULT CJobNode::OnRename(const NodeContext& context, const std::string& newName) {
    // The name is stored trimmed, as the job wizards store it.
    const std::string name = QString::fromStdString(newName).trimmed().toStdString();
    const std::string oldName = GetName();
    // The comparison uses the trimmed name: renaming "Nightly" to " Nightly " counts as unchanged
    // and returns S_FALSE without calling the server.
    if (name.empty() || name == oldName) return S_FALSE;
    const platform::WindowHandle owner = MainWindow(context.console);
    if (!IsJobName(name)) {
        ::ShowMessage(owner, kError, kInvalidName, name);
        return S_FALSE;
    }
    // Both the existence check and the rename can raise; either failure shows the error and leaves
    // the record and the label unchanged.
    try {
        // A rename that only changes letter case finds the job itself.
        if (!EqualIgnoringCase(name, oldName) && model_.JobExists(name)) {
            ::ShowMessage(owner, kError, kNameTaken, name);
            return S_FALSE;
        }
        model_.RenameJob(oldName, name);
    } catch (const Exception& error) {
        ShowError(owner, error);
        return S_FALSE;
    }
    // The local record and the label change only after the server accepted the rename.
    impl_->SetName(name);
    SetDisplayName(name);
    parent_.UpdateRow(context.console, *this);
    return S_OK;
}

// The second button, No, is the default, so pressing Enter keeps the job.
HRESULT CJobNode::OnDelete(const NodeContext& context) {
    const std::string name = GetName();
    IConsole2* console = context.console;
    if (::ShowMessage(MainWindow(console), platform::MB_YESNO | platform::MB_ICONWARNING | platform::MB_DEFBUTTON2,
                      kDeleteQuestion, name) != platform::IDYES)
        return S_OK;
    // The reload deletes this row: nothing of it is used after.
    CModel& model = model_;
    CJobsListNode& list = parent_;
    // A failed delete or list reload is reported by Guarded; a No answer also returns S_OK.
    return Guarded(console, [&] {
        model.DeleteJob(name);
        list.Refresh(console);
    });
}

HRESULT CJobNode::OnRefresh(const NodeContext& context) {
    // The reload deletes this row: nothing of it is used after.
    parent_.Refresh(context.console);
    return S_OK;
}
