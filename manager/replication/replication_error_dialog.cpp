/*
 * Builds an error task dialog for the replication windows from the given texts and hands it to the
 * current presenter, which opens a clicked link's target through the shell.
 */
#include "manager/replication/replication_error_dialog.h"

#include "manager/client/error_presentation.h"
#include "manager/client/shell_helpers.h"

void ShowReplicationErrorDialog(platform::WindowHandle owner, std::uint32_t mainInstructionId,
                                const std::string& content, const std::string& details) {
    platform::TaskDialogSpec taskDialog;
    taskDialog.windowTitle = ProductCaption();
    taskDialog.mainIcon = platform::DialogIcon::Error;
    taskDialog.commonButtons = platform::TDCBF_OK_BUTTON;
    taskDialog.enableHyperlinks = true;
    taskDialog.allowCancel = true;
    taskDialog.positionRelativeToWindow = true;
    // The main instruction is a string-table text formatted with no arguments; the expandable
    // details stay empty unless given.
    taskDialog.mainInstruction = FormatStringTableText(mainInstructionId, {});
    taskDialog.content = content;
    taskDialog.expandedInformation = details;
    platform::CurrentPresenter().TaskDialog(owner, taskDialog,
                                            [](const std::string& target) { OpenWithShell(target); });
}
