/*
 * Implements a repository's own node around its repository record. The node's name, revision text,
 * type column, image and menu visibility all come from that record. Refresh reads the repository
 * again by name and then reloads the children. Rename and delete confirm first and then call the
 * model: rename rewrites the location through the loaded tree and updates the views' description
 * bar, while delete leaves the node's removal to the model's event. The remaining commands confirm
 * with message boxes, call the model and report the outcome, each run under Guarded with the
 * console's main window as owner.
 */
#include "manager/snapin/repository_root_node.h"

#include "manager/client/error_presentation.h"
#include "manager/client/ui/async_call_monitor_dlg.h"
#include "manager/client/validators.h"
#include "manager/replication/consistency_check.h"
#include "manager/repository/repository_type_text.h"
#include "manager/snapin/repository_property_sheet.h"
#include "manager/snapin/root_item.h"
#include "platform/base/text_format.h"
#include "platform/base/presenter.h"
#include "platform/ui/qt_text.h"

namespace {

// Image indices used by ImageFor, by whether the repository root only inherits rules.
constexpr int kRepositoryInherits = 4;
constexpr int kRepositoryWithRules = 5;

constexpr std::uint32_t kInvalidName = 115;
constexpr std::uint32_t kDeleteQuestion = 117;
constexpr std::uint32_t kDeleteMasterQuestion = 167;
constexpr std::uint32_t kRenameQuestion = 153;
constexpr std::uint32_t kUnknownTypeForUpgrade = 255;
constexpr std::uint32_t kAlreadyLatest = 256;
constexpr std::uint32_t kUpgradeQuestion = 257;
constexpr std::uint32_t kUpgraded = 258;
constexpr std::uint32_t kConvertToHalyxQuestion = 175;
constexpr std::uint32_t kConvertToFsfsQuestion = 176;
constexpr std::uint32_t kConvertedToHalyx = 177;
constexpr std::uint32_t kConvertedToFsfs = 178;
constexpr std::uint32_t kServicesRunning = 179;
constexpr std::uint32_t kNoTransactionalDisk = 180;
constexpr std::uint32_t kNotAMaster = 194;
constexpr std::uint32_t kNotBackupable = 132;
constexpr std::uint32_t kBackupUnsupported = 133;

// Yes/No questions default to No, so pressing Enter declines.
constexpr std::uint32_t kWarningQuestion = platform::MB_YESNO | platform::MB_ICONWARNING | platform::MB_DEFBUTTON2;
constexpr std::uint32_t kInformation = platform::MB_OK | platform::MB_ICONINFORMATION;
constexpr std::uint32_t kError = platform::MB_OK | platform::MB_ICONERROR;

} // namespace

CRepositoryRootNode::CRepositoryRootNode(CModel& model, CRootItem& root, RemoteRepositoryInfo record)
    : CRepositoryNode(model, root, {record.name, "/"}, true, record.inheritedOnlyPermissions, nullptr,
                      record.url.empty() ? std::nullopt : std::optional<std::string>(record.url)) {
    TakeRecord(std::move(record));
}

void CRepositoryRootNode::TakeRecord(RemoteRepositoryInfo record) {
    record_ = std::move(record);
    SetDisplayName(record_.name);
    // A missing revision total shows "unavailable"; a total of 42 shows "42".
    revisionsText_ = record_.totalRevisions ? std::to_string(*record_.totalRevisions) : "unavailable";
    // Going through SetInheritedOnly makes the image follow the new record; the console shows it
    // only after UpdateScopeImage.
    SetInheritedOnly(record_.inheritedOnlyPermissions);
}

int CRepositoryRootNode::ImageFor(bool inheritedOnly) const {
    return inheritedOnly ? kRepositoryInherits : kRepositoryWithRules;
}

std::string CRepositoryRootNode::GetResultPaneColumnText(int column) {
    switch (column) {
    case 0: return GetName();
    case 1: return revisionsText_;
    case 2: return RepositoryTypeText(record_.type);
    default: return {};
    }
}

void CRepositoryRootNode::UpdateMenuState(std::int32_t commandId, std::string& text, std::uint32_t& state) {
    CRepositoryNode::UpdateMenuState(commandId, text, state);
    // A missing type becomes -1, which hides all three type-specific commands. Type 0 shows only
    // the first convert command, type 1 shows Convert to FSFS and Export Seed, and type 2 shows
    // Consistency Check.
    const int type = record_.type.value_or(-1);
    const bool shown = commandId == kConvertToHalyx                                 ? type == 0
                       : commandId == kConvertToFsfs || commandId == kExportSeed ? type == 1
                       : commandId == kConsistencyCheck                           ? type == 2
                                                                                  : true;
    // Only adds the hidden flag; whatever text and state the base class set are kept.
    if (!shown) state |= kMenuHidden;
}

HRESULT CRepositoryRootNode::SetVerbs(IConsoleVerb* verbs) {
    if (!verbs) return E_POINTER;
    verbs->SetVerbState(MMC_VERB_REFRESH, ENABLED, true);
    verbs->SetVerbState(MMC_VERB_DELETE, ENABLED, true);
    verbs->SetVerbState(MMC_VERB_RENAME, ENABLED, true);
    return S_OK;
}

void CRepositoryRootNode::Reload(IConsole2* console) {
    const std::string name = GetName();
    // If the read throws, TakeRecord never runs and the old record stays.
    TakeRecord(model_.GetRepository(name));
    ReloadChildren(console);
    UpdateScopeImage(console);
}

HRESULT CRepositoryRootNode::OnRefresh(const NodeContext& context) {
    WithRefreshStatus(context.console, [&] { Reload(context.console); });
    return S_OK;
}

HRESULT CRepositoryRootNode::OnRename(const NodeContext& context, const std::string& newName) {
    const std::string oldName = GetName();
    // Empty or unchanged names return S_FALSE, which refuses the rename and keeps the console's
    // old label.
    if (newName.empty() || newName == oldName) return S_FALSE;
    const platform::WindowHandle owner = MainWindow(context.console);
    if (!IsRepositoryName(newName)) {
        ::ShowMessage(owner, kError, kInvalidName);
        return S_FALSE;
    }
    if (::ShowMessage(owner, kWarningQuestion, kRenameQuestion, oldName, newName) != platform::IDYES) return S_FALSE;
    try {
        // A failure is shown and the rename refused; nothing local has changed at that point.
        model_.RenameRepository(oldName, newName);
    } catch (const Exception& error) {
        ShowError(owner, error);
        return S_FALSE;
    }
    // Local state changes only after the model accepted the rename; the record's URL is cleared
    // here and the cached URLs in RenameRepository, so the next GetUrl asks again under the new
    // name.
    record_.name = newName;
    record_.url.clear();
    SetDisplayName(newName);
    RenameRepository(newName);
    UpdateScopeName(context.console);
    // Every view refreshes its description bar through OnViewChange with kUpdateDescription, using
    // the node it shows.
    UpdateViews(context.console, kUpdateDescription);
    return S_OK;
}

HRESULT CRepositoryRootNode::OnDelete(const NodeContext& context) {
    const std::string name = GetName();
    const platform::WindowHandle owner = MainWindow(context.console);
    // A master gets its own question text.
    const bool master = record_.type == 1;
    if (::ShowMessage(owner, kWarningQuestion, master ? kDeleteMasterQuestion : kDeleteQuestion, name) !=
        platform::IDYES)
        return S_OK;
    // The node goes with the model's repository-deleted event; it must not be touched after.
    return Guarded(context.console, [&] {
        CAsyncCallMonitorDlg monitor(platform::AsWidget(owner), "Tessaro Server Manager",
                                     platform::Format("Deleting repository '%s'...", name.c_str()),
                                     "This might take several minutes if you are deleting a large repository.",
                                     false, "", "");
        // The monitor dialog is handed to the model for the length of the call; a throw is caught
        // by Guarded.
        model_.DeleteRepository(name, monitor);
    });
}

void CRepositoryRootNode::OpenSecurity(QWidget* owner) { OpenProperties(kRepositorySecurityPage, owner); }

void CRepositoryRootNode::OpenProperties(int page, QWidget* owner) {
    OpenRepositoryPropertySheet(model_, root_, record_, GetUrl(), page, owner);
}

void CRepositoryRootNode::UpgradeFormat(QWidget* owner) {
    const std::string& name = GetName();
    const platform::WindowHandle handle = platform::AsHandle(owner);
    // Without a type or a format number there is nothing to compare, so a warning is shown
    // instead.
    if (!record_.type || !record_.formatNumber) {
        ::ShowMessage(handle, platform::MB_OK | platform::MB_ICONWARNING, kUnknownTypeForUpgrade, name);
        return;
    }
    const std::int32_t latest = model_.GetLatestFormatNumber(static_cast<std::uint32_t>(*record_.type));
    // The comparison is done in signed 64-bit. For example, format 4 with latest 7 goes on to ask,
    // while 7 with latest 7 reports it is already the latest.
    if (static_cast<std::int64_t>(*record_.formatNumber) >= latest) {
        ::ShowMessage(handle, kInformation, kAlreadyLatest, name);
        return;
    }
    if (::ShowMessage(handle, kWarningQuestion, kUpgradeQuestion, name) != platform::IDYES) return;
    // A throw here skips the success message and goes to the Guarded wrapper in Command.
    model_.UpgradeRepository(name);
    ::ShowMessage(handle, kInformation, kUpgraded, name);
}

void CRepositoryRootNode::ConvertToHalyx(QWidget* owner) {
    const std::string name = GetName();
    const platform::WindowHandle handle = platform::AsHandle(owner);
    if (::ShowMessage(handle, kWarningQuestion, kConvertToHalyxQuestion, name) != platform::IDYES) return;
    // Result 0 is success and 1 and 2 each show an error; any other value shows nothing.
    switch (model_.ConvertToHalyx(name)) {
    case 0:
        // Only a successful conversion writes replication settings for the repository.
        model_.SetReplicationSettings(name, true, {}, {});
        ::ShowMessage(handle, kInformation, kConvertedToHalyx, name);
        break;
    case 1: ::ShowMessage(handle, kError, kServicesRunning, name); break;
    case 2: ::ShowMessage(handle, kError, kNoTransactionalDisk, name); break;
    default: break;
    }
}

void CRepositoryRootNode::ConvertToFsfs(QWidget* owner) {
    const std::string name = GetName();
    const platform::WindowHandle handle = platform::AsHandle(owner);
    if (::ShowMessage(handle, kWarningQuestion, kConvertToFsfsQuestion, name) != platform::IDYES) return;
    // Same result codes as the other conversion, except that 2 reports the repository is not a
    // master.
    switch (model_.ConvertToFsfs(name)) {
    case 0: ::ShowMessage(handle, kInformation, kConvertedToFsfs, name); break;
    case 1: ::ShowMessage(handle, kError, kServicesRunning, name); break;
    case 2: ::ShowMessage(handle, kError, kNotAMaster, name); break;
    default: break;
    }
}

void CRepositoryRootNode::CheckConsistency(QWidget* owner) { RunConsistencyCheck(model_, GetName(), owner); }

void CRepositoryRootNode::ExportSeed(QWidget* owner) {
    // The seed window is whatever InstallRepositoriesParts registered; with no window registered
    // the user is told the feature is unavailable.
    if (const auto& exportSeed = CRootItem::TheWindows().exportReplicationSeed) exportSeed(model_, GetName(), owner);
    else ShowFeatureNotAvailable(platform::AsHandle(owner));
}

void CRepositoryRootNode::Backup(QWidget* owner) {
    const platform::WindowHandle handle = platform::AsHandle(owner);
    // Server support is checked before the record, so an unsupported server is reported even for a
    // repository of unknown type.
    if (!model_.IsFeatureSupported(ServerFeature::RepositoryBackup)) {
        ::ShowMessage(handle, kError, kBackupUnsupported);
        return;
    }
    if (!record_.type) {
        ::ShowMessage(handle, kError, kNotBackupable, GetName());
        return;
    }
    // When no backup window is registered, the feature-unavailable message appears instead.
    if (const auto& backup = CRootItem::TheWindows().backupRepository) backup(model_, GetName(), owner);
    else ShowFeatureNotAvailable(handle);
}

HRESULT CRepositoryRootNode::Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES type) {
    QWidget* owner = platform::AsWidget(MainWindow(context.console));
    // Wraps a member that takes the owner in Guarded, so every action's exceptions are handled the
    // same way.
    auto guarded = [&](void (CRepositoryRootNode::*action)(QWidget*)) {
        return Guarded(context.console, [&] { (this->*action)(owner); });
    };
    switch (commandId) {
    case kUpgradeFormat: return guarded(&CRepositoryRootNode::UpgradeFormat);
    case kManageHooks:
        return Guarded(context.console, [&] { OpenProperties(kRepositoryHooksPage, owner); });
    case kConvertToHalyx: return guarded(&CRepositoryRootNode::ConvertToHalyx);
    case kConvertToFsfs: return guarded(&CRepositoryRootNode::ConvertToFsfs);
    case kBackup: return guarded(&CRepositoryRootNode::Backup);
    case kManageDelegation:
        return Guarded(context.console, [&] { OpenProperties(kRepositoryDelegationPage, owner); });
    case kConsistencyCheck: return guarded(&CRepositoryRootNode::CheckConsistency);
    case kExportSeed: return guarded(&CRepositoryRootNode::ExportSeed);
    // Copy URL, browse, security, create folder or project and server shell ids all fall through
    // to the shared base handler.
    default: return CRepositoryNode::Command(commandId, context, type);
    }
}
