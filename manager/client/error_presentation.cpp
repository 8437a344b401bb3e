/*
 * Turns caught exceptions and string-table messages into message boxes or task dialogs, all shown
 * through the current presenter. ShowError uses the advice dialog only for a WMIClientException
 * whose probable reason has a non-empty kAdvice entry; the dialog's content comes from AdviceText
 * and its links go to OpenLink, while every other exception gets a plain message box.
 * ShowConnectFailure first sorts ComExceptions by HRESULT into three string-table templates and
 * falls back to ShowError. String loads go through ProductCaption and FormatStringTableText, which
 * both register the string resources before loading.
 */
#include "manager/client/error_presentation.h"

#include "manager/client/help_links.h"
#include "manager/client/shell_helpers.h"
#include "manager/resources/resources.h"
#include "platform/base/string_table.h"

#include <array>
#include <string_view>

namespace {

// Advice by ProbableReason; empty where a reason has none.
constexpr std::array<std::string_view, 15> kAdvice = {
    "",
    "Please make sure the Tessaro Distributed File System Service is started on both master and slave servers.",
    "Please make sure the master server name is correct and inbound Tessaro Distributed File System Service "
    "firewall rule is enabled on the master machine.",
    "Please make sure the master repository name is correct and appropriate replication permissions are "
    "configured for the master repository.",
    "Please make sure the slave server is a member of the Tessaro Replication Partners local group on the master "
    "server.",
    "Please make sure the master repository name is correct and that you are connecting to an appropriate "
    "Tessaro Server instance.",
    "The configured master repository is hosted by an outdated version of Tessaro Server that does not support "
    "all required Tessaro Distributed File System features.\r\n\r\nPlease consider upgrading the remote Tessaro "
    "Server instance to a newer version or switch your local HALYX service to backward compatibility mode. See "
    "the link below for detailed information on HALYX backward compatibility mode.",
    "",
    "Please make sure that backup destination path is correct and that Tessaro Background Job Service has "
    "required permissions to access it.",
    "Please ensure that the slave server is added to the list of allowed certificate-based replicators in the "
    "properties of the master server.\r\n\r\nAlso, please check that replication certificate configured for the "
    "slave server is valid and trusted on the master server.",
    "Please make sure that certificate-based authentication for replication is enabled in the properties of the "
    "master server.",
    "Please make sure the Tessaro Distributed File System Service (NT SERVICE\\halyxsvc) has read access to the "
    "private key associated with the replication certificate for this server.",
    "Please make sure that the private key associated with the selected certificate exists in server's local "
    "machine store and you have permissions to access it.",
    "Please make sure that you have full access to the private key associated with the selected certificate or "
    "ask your system administrator to grant Tessaro Distributed File System Service (NT SERVICE\\halyxsvc) read "
    "access to this private key.",
    "Please make sure that certificate-based authentication for replication is enabled in the properties of this "
    "server.",
};

// Hyperlink handler given to the task dialogs: the href of the clicked link, such as the help
// address that AdviceText embeds, is handed to the shell.
void OpenLink(const std::string& target) { OpenWithShell(target); }

// Shared base of both dialog paths. Hyperlinks are enabled because AdviceText content carries an
// anchor that only works with them on.
platform::TaskDialogSpec ErrorTaskDialog() {
    platform::TaskDialogSpec taskDialog;
    taskDialog.windowTitle = ProductCaption();
    taskDialog.mainIcon = platform::DialogIcon::Error;
    taskDialog.commonButtons = platform::TDCBF_OK_BUTTON;
    taskDialog.enableHyperlinks = true;
    return taskDialog;
}

} // namespace

std::string ProductCaption() {
    manager_resources::EnsureStringsRegistered();
    return platform::LoadString(IDS_PRODUCT_CAPTION);
}

std::string AdviceText(std::uint32_t probableReason) {
    // Reasons 15 and up, and the empty entries 0 and 7, give no advice, which makes ShowError fall
    // back to the message box. Reason 3, for example, gives its sentence, a blank line, then the
    // anchor whose href comes from help_links.
    if (probableReason >= kAdvice.size() || kAdvice[probableReason].empty()) return {};
    return std::string(kAdvice[probableReason]) + "\r\n\r\n<a href=\"" + help_links::ForProbableReason(probableReason) +
           "\">Learn more about this error</a>";
}

void ShowError(platform::WindowHandle owner, const Exception& error) {
    // For any exception that is not a WMIClientException (or a type derived from it), provided is
    // null and advice stays empty.
    const auto* provided = dynamic_cast<const WMIClientException*>(&error);
    const std::string advice = provided ? AdviceText(provided->GetProbableReason()) : std::string();
    if (advice.empty()) {
        platform::CurrentPresenter().MessageBox(owner, error.GetMessage(), ProductCaption(), platform::MB_ICONERROR);
        return;
    }
    // Reached only with provided non-null, since advice can be non-empty only then; summary,
    // advice and details fill the instruction, content and expandable section.
    platform::TaskDialogSpec taskDialog = ErrorTaskDialog();
    taskDialog.allowCancel = true;
    taskDialog.positionRelativeToWindow = true;
    taskDialog.sizeToContent = true;
    taskDialog.mainInstruction = provided->GetSummary();
    taskDialog.content = advice;
    taskDialog.expandedInformation = provided->GetDetails();
    taskDialog.expandedInFooter = !taskDialog.expandedInformation.empty();
    platform::CurrentPresenter().TaskDialog(owner, taskDialog, OpenLink);
}

void ShowConnectFailure(platform::WindowHandle owner, const Exception& error) {
    // WMIClientException and Win32Exception derive from ComException, so they are sorted by
    // HRESULT here first and reach ShowError only when no branch below matches.
    const auto* com = dynamic_cast<const ComException*>(&error);
    if (!com) return ShowError(owner, error);

    const std::uint32_t bits = HResultBits(com->GetHResult());
    std::uint32_t templateId;
    const char* link;
    // The whole range 0x80070600 through 0x800706FF takes the firewall template; this test
    // compares the value from HResultBits, while the other branches compare GetHResult directly.
    if (bits >= 0x80070600u && bits <= 0x800706FFu) {
        templateId = IDS_CONNECT_FIREWALL_ADVICE;
        link = help_links::kFirewallConfiguration;
    } else if (com->GetHResult() == RPC_E_ACCESS_DENIED || com->GetHResult() == WBEM_E_ACCESS_DENIED ||
               com->GetHResult() == E_ACCESSDENIED) {
        templateId = IDS_CONNECT_SECURITY_ADVICE;
        link = help_links::kServerSecuritySettings;
    } else if (com->GetHResult() == WBEM_E_PROVIDER_LOAD_FAILURE) {
        templateId = IDS_CONNECT_WMI_REPAIR_ADVICE;
        link = help_links::kRepairManagementService;
    } else {
        return ShowError(owner, error);
    }

    platform::TaskDialogSpec taskDialog = ErrorTaskDialog();
    // The template gets the exception's message as insert %1 and the help link as %2. Unlike
    // ShowError, this dialog has no summary or expanded details.
    taskDialog.content = FormatStringTableText(templateId, {com->GetMessage(), std::string(link)});
    platform::CurrentPresenter().TaskDialog(owner, taskDialog, OpenLink);
}

std::string FormatStringTableText(std::uint32_t stringId, const std::vector<platform::InsertArg>& inserts) {
    manager_resources::EnsureStringsRegistered();
    // A failed expansion (text tests false) is raised as ComException E_OUTOFMEMORY, whatever its
    // cause.
    auto text = platform::ExpandInserts(platform::LoadString(stringId), inserts);
    if (!text) Raise(E_OUTOFMEMORY);
    return *text;
}

int ShowMessageWithInserts(platform::WindowHandle owner, std::uint32_t flags, std::uint32_t stringId,
                           const std::vector<platform::InsertArg>& inserts) {
    // Expansion happens before the box is shown, so a failure throws without any box appearing.
    const std::string text = FormatStringTableText(stringId, inserts);
    return platform::CurrentPresenter().MessageBox(owner, text, ProductCaption(), flags);
}

void ShowFeatureNotAvailable(platform::WindowHandle owner) {
    platform::CurrentPresenter().MessageBox(owner, "This feature is not available yet.", ProductCaption(),
                                            platform::MB_OK | platform::MB_ICONINFORMATION);
}
