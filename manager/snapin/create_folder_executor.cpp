/*
 * Carries out folder creation for the dialogs. Execute refuses an empty or invalid name using the
 * configured text. It then builds the list of paths, the new folder first followed by each
 * configured subfolder inside it, and sends them to the model in one CreateFolders call through
 * CallServer. DefaultMessage puts the name into the configured message text. The two concrete
 * executors only choose the text ids and whether the initial project subfolders are added.
 */
#include "manager/snapin/create_folder_executor.h"

#include "manager/accounts/account_checks.h"
#include "manager/client/error_presentation.h"
#include "manager/client/remote_repositories.h"
#include "manager/client/validators.h"
#include "platform/ui/qt_text.h"

#include <iterator>

namespace {

constexpr std::uint32_t kCreatedFolderMessage = 125;
constexpr std::uint32_t kInvalidFolderName = 127;
constexpr std::uint32_t kCreateProjectMessage = 130;
constexpr std::uint32_t kInvalidProjectName = 131;

} // namespace

// Example: the name "a" under the parent "/" or "" gives "/a", and under "/x" gives "/x/a".
std::string ChildEntryPath(const std::string& parentPath, const std::string& name) {
    if (parentPath.empty() || parentPath == "/") return "/" + name;
    return parentPath + "/" + name;
}

CFolderCreationExecutor::CFolderCreationExecutor(CModel& model, RemotePermissionLocation parent, Texts texts,
                                                 std::vector<std::string> subfolders)
    : model_(model), parent_(std::move(parent)), texts_(texts), subfolders_(std::move(subfolders)) {}

bool CFolderCreationExecutor::Execute(const std::string& name, const std::string& message, QWidget* owner) {
    // The rule accepts the empty text; an empty name would name the parent itself.
    if (name.empty() || !IsFolderName(name)) {
        // The refusal shows the name as it was given, inserted as %1 into texts_.invalidName.
        ShowMessage(platform::AsHandle(owner), platform::MB_OK | platform::MB_ICONERROR, texts_.invalidName, name);
        return false;
    }
    const std::string path = ChildEntryPath(parent_.path, name);
    // The new folder comes first, ahead of its subfolders. For a project "p" under "/", the list
    // is "/p" followed by one "/p/..." path per entry of kInitialStructureFolders.
    std::vector<std::string> folders{path};
    for (const std::string& subfolder : subfolders_) folders.push_back(ChildEntryPath(path, subfolder));
    // The lambda captures folders and message by reference, which is valid because it runs inside
    // this CallServer call. CallServer's result is Execute's answer.
    return CallServer(owner, [&] { model_.CreateFolders(parent_.repository, folders, message); });
}

std::string CFolderCreationExecutor::DefaultMessage(const std::string& name) const {
    return FormatStringTableText(texts_.message, {name});
}

CCreateFolderExecutor::CCreateFolderExecutor(CModel& model, RemotePermissionLocation parent)
    : CFolderCreationExecutor(model, std::move(parent), {kInvalidFolderName, kCreatedFolderMessage}, {}) {}

CCreateFolderExecutor::CCreateFolderExecutor(CModel& model, std::string repository, std::string path)
    : CCreateFolderExecutor(model, RemotePermissionLocation{std::move(repository), std::move(path)}) {}

CCreateProjectExecutor::CCreateProjectExecutor(CModel& model, RemotePermissionLocation parent)
    : CFolderCreationExecutor(model, std::move(parent), {kInvalidProjectName, kCreateProjectMessage},
                              {std::begin(kInitialStructureFolders), std::end(kInitialStructureFolders)}) {}

CCreateProjectExecutor::CCreateProjectExecutor(CModel& model, std::string repository, std::string path)
    : CCreateProjectExecutor(model, RemotePermissionLocation{std::move(repository), std::move(path)}) {}
