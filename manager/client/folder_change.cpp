/*
 * Applies a folder setting through a caller-supplied setter and asks the user before the folder is
 * created. ChangeFolder first calls the setter without creating anything. Only when it reports the
 * folder missing and the user answers Yes does it call the setter again with force.
 * ChangeRepositoriesRoot trims and checks the path first and shows its own failures in a task
 * dialog. ChangeDefaultBackupDir passes the path unchanged and leaves failures to its caller.
 */
#include "manager/client/folder_change.h"

#include "manager/client/error_presentation.h"
#include "manager/client/shell_helpers.h"

namespace {

// An empty or all-blank input gives an empty string. Otherwise both ends are cut at the first and
// last non-blank character, so "  D:\Repos \r\n" gives "D:\Repos".
std::string TrimBlanks(const std::string& text) {
    constexpr const char* kBlanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The error dialog's content is the string-table text filled with the failure's message and the
// help link. A hyperlink clicked in the dialog passes its target to OpenWithShell.
void ShowRepositoriesRootFailure(platform::WindowHandle owner, const Exception& failure) {
    platform::TaskDialogSpec taskDialog;
    taskDialog.windowTitle = ProductCaption();
    taskDialog.mainIcon = platform::DialogIcon::Error;
    taskDialog.commonButtons = platform::TDCBF_OK_BUTTON;
    taskDialog.enableHyperlinks = true;
    taskDialog.content = FormatStringTableText(IDS_REPOSITORIES_ROOT_FAILED,
                                               {failure.GetMessage(), std::string(kRepositoriesRootHelpLink)});
    platform::CurrentPresenter().TaskDialog(owner, taskDialog,
                                            [](const std::string& target) { OpenWithShell(target); });
}

} // namespace

FolderChangeResult ChangeFolder(platform::WindowHandle owner, const std::string& path, std::uint32_t questionStringId,
                                const std::function<std::uint32_t(bool force)>& set) {
    // The first call never creates the folder, so an existing folder is set without a prompt. Any
    // return value other than kFolderMissing counts as Changed.
    if (set(false) != kFolderMissing) return FolderChangeResult::Changed;
    const int answer = ShowMessage(owner, platform::MB_YESNO | platform::MB_ICONQUESTION, questionStringId, path);
    // Any answer other than IDYES leaves the setting untouched, and nothing further is called.
    if (answer != platform::IDYES) return FolderChangeResult::Declined;
    // Creating was asked for; a folder still missing must not pass as set.
    if (const std::uint32_t result = set(true); result == kFolderMissing) {
        throw SimpleException("Unexpected method return value (%u).", result);
    }
    return FolderChangeResult::Changed;
}

FolderChangeResult ChangeRepositoriesRoot(platform::WindowHandle owner, CModel& model, const std::string& path,
                                          bool adjust) {
    // The trimmed text, not the caller's path, is what the question shows and what
    // SetRepositoriesRoot receives.
    const std::string folder = TrimBlanks(path);
    if (folder.empty()) {
        ShowMessage(owner, platform::MB_ICONWARNING, IDS_REPOSITORIES_PATH_INVALID);
        return FolderChangeResult::Invalid;
    }
    try {
        return ChangeFolder(owner, folder, IDS_CREATE_REPOSITORIES_ROOT,
                            [&](bool force) { return model.SetRepositoriesRoot(folder, adjust, force); });
    } catch (const Exception& failure) {
        ShowRepositoriesRootFailure(owner, failure);
        return FolderChangeResult::Failed;
    }
}

FolderChangeResult ChangeDefaultBackupDir(platform::WindowHandle owner, CModel& model, const std::string& path,
                                          bool skipCheck) {
    // Unlike the repositories root, the path is passed as given with no trimming or empty check,
    // and any exception reaches the caller.
    return ChangeFolder(owner, path, IDS_CREATE_BACKUP_FOLDER,
                        [&](bool force) { return model.SetDefaultBackupDir(path, force, skipCheck); });
}
