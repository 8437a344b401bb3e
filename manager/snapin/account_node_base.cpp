/*
 * Holds the model and the account kind shared by account nodes and routes console commands: the
 * kind's own command opens the node's dialog, others go to the server shell.
 */
#include "manager/snapin/account_node_base.h"

#include "manager/snapin/server_shell.h"
#include "platform/ui/qt_text.h"

CAccountNodeBase::CAccountNodeBase(CModel& model, const AccountNodeKind& kind, std::string name, int image)
    : CBaseNodeItem(false), model_(model), kind_(kind) {
    SetDisplayName(std::move(name));
    // One image index is given for both image arguments.
    SetImage(image, image);
}

HRESULT CAccountNodeBase::RunDialogGuarded(IConsole2* console) {
    // The dialog's parent is the console's main window; Guarded turns what RunDialog raises into
    // the returned HRESULT.
    return Guarded(console, [&] { RunDialog(platform::AsWidget(MainWindow(console))); });
}

HRESULT CAccountNodeBase::Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES) {
    if (commandId == kind_.command) return RunDialogGuarded(context.console);
    // Every command id other than the kind's own is passed to RunServerShellCommand.
    return Guarded(context.console, [&] { RunServerShellCommand(model_, commandId); });
}
