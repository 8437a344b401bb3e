/*
 * Edits the server's default backup folder on a property page. OnInitDialog asks whether the
 * server supports backups and shows either the folder controls or the outdated-server note.
 * OnApply checks the typed path and SetDestination sends it to the server. If the server could not
 * verify its access to the folder and can skip that check, ConfirmUncheckedAccess asks the user,
 * and the change is retried once with the check skipped. Browse is enabled only when
 * IsLocalComputer reports the server's computer as local.
 */
#include "manager/jobs/server_backup_page.h"

#include "manager/client/error_presentation.h"
#include "manager/client/folder_change.h"
#include "manager/client/model.h"
#include "manager/client/shell_helpers.h"
#include "manager/client/validators.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/browse_dialog.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QHBoxLayout>

using namespace repository_wizard;

namespace {

// String table ids of the messages this page shows.
constexpr std::uint32_t kEmptyPath = 219;
constexpr std::uint32_t kNotAbsolute = 220;
constexpr std::uint32_t kSetFailed = 222;
constexpr std::uint32_t kUncheckedAccessTitle = 252;
constexpr std::uint32_t kUncheckedAccessQuestion = 253;
// ProbableReason: the server could not verify that it can reach the folder.
constexpr std::uint32_t kAccessNotVerified = 17;
constexpr GUID kDefaultFolderPicker = platform::MakeGuid("{4F8D2C61-B07A-4E95-A3D1-6C2E9B5F7048}");
// The page area of the server property sheet, in dialog units.
constexpr int kPageWidth = 263;
constexpr int kPageHeight = 279;
// Target of the hyperlink in the unchecked-access warning; the task dialog hands it to
// OpenWithShell when the user clicks it.
constexpr const char* kDefaultDestinationHelp = "https://help.tessaro-server.com/kb/default-backup-destination";

} // namespace

CServerBackupPage::CServerBackupPage(CModel& model) : CBasePropertyPageImpl(kResourceId), model_(model) {
    SetTitle(QStringLiteral("Backup"));
    QVBoxLayout* layout = PageLayout(this);
    label_ = new QLabel(QStringLiteral("&Default backup destination:"), this);
    path_ = platform::WithId(kPathEdit, new QLineEdit(this));
    label_->setBuddy(path_);
    browse_ = platform::WithId(kBrowseButton, new QPushButton(QStringLiteral("&Browse..."), this));
    auto* row = new QHBoxLayout;
    row->addWidget(path_, 1);
    row->addWidget(browse_);
    layout->addWidget(label_);
    layout->addLayout(row);
    note_ = platform::WithId(
        kNotSupportedNote,
        AddText(layout, QStringLiteral("You are connected to an outdated version of Tessaro Server that does not "
                                       "support backup. This feature is available starting from Tessaro Server "
                                       "3.6.\n\nPlease consider upgrading the remote Tessaro Server instance to a "
                                       "newer version.")));
    note_->hide();
    layout->addStretch(1);

    // The page area is converted from dialog units with the page's own font, so the page keeps the
    // sheet's proportions at any font size.
    setMinimumSize(platform::DialogUnitsToPixels(font(), QRect(0, 0, kPageWidth, kPageHeight)).size());

    // Typing in the path marks the page modified, which is the first thing OnApply checks.
    ModifyOnChange(path_);
    connect(browse_, &QPushButton::clicked, this, [this] {
        Guard([this] {
            platform::CBrowseDialogBase picker(kDefaultFolderPicker);
            BrowseInto(this, picker, path_);
        });
    });
}

void CServerBackupPage::OnInitDialog() {
    // Support is queried here rather than in the constructor, so the server is contacted only when
    // the page is first shown.
    supported_ = model_.IsFeatureSupported(ServerFeature::RepositoryBackup);
    for (QWidget* control : std::initializer_list<QWidget*>{label_, path_, browse_}) control->setVisible(supported_);
    note_->setVisible(!supported_);
    // On an unsupported server supported_ stays false, which makes OnApply a no-op for this page.
    if (!supported_) return;
    // A server with no stored folder shows an empty field.
    path_->setText(platform::ToQString(model_.GetServerSettings().defaultBackupDir.value_or(std::string())));
    browse_->setEnabled(IsLocalComputer(model_));
    // Loading the stored folder is no change of the user's.
    SetModified(false);
}

int CServerBackupPage::OnApply() {
    // An untouched page, or one on an unsupported server, applies as success without contacting
    // the server.
    if (!IsModified() || !supported_) return platform::PSNRET_NOERROR;
    // Surrounding spaces are trimmed before the checks, so a path of blanks counts as empty.
    const std::string path = platform::FromQString(path_->text().trimmed());
    if (path.empty()) {
        RefuseInput(*this, path_, kEmptyPath);
        return platform::PSNRET_INVALID;
    }
    if (!IsAbsolutePath(path)) {
        RefuseInput(*this, path_, kNotAbsolute, {path});
        return platform::PSNRET_INVALID;
    }
    // SetDestination has already told the user what went wrong, so the page only reports invalid
    // here and stays modified for another try.
    if (!SetDestination(path)) return platform::PSNRET_INVALID;
    SetModified(false);
    return platform::PSNRET_NOERROR;
}

bool CServerBackupPage::SetDestination(const std::string& path) {
    const platform::WindowHandle owner = platform::AsHandle(this);
    bool skipCheck = false;
    // The loop runs at most twice. The first pass includes the access check, and a second pass
    // happens only after the user agreed to skip it. Once skipCheck is set, the retry condition
    // can no longer hold.
    for (;;) {
        try {
            // Only FolderChangeResult::Changed counts as set. Any other result returns false with
            // no further message here.
            return ChangeDefaultBackupDir(owner, model_, path, skipCheck) == FolderChangeResult::Changed;
        } catch (const WMIClientException& failure) {
            // A retry is offered only for the unverified-access reason, only once, and only when
            // the server supports skipping the check. Every other WMI failure is shown as a set
            // failure.
            if (!skipCheck && failure.GetProbableReason() == kAccessNotVerified &&
                model_.IsFeatureSupported(ServerFeature::BackupFolderCheckSkip)) {
                if (!ConfirmUncheckedAccess(failure)) return false;
                skipCheck = true;
                continue;
            }
            ShowMessage(owner, platform::MB_OK | platform::MB_ICONERROR, kSetFailed, failure.GetMessage());
            return false;
        } catch (const Exception& failure) {
            // Other console exceptions get the same error message, without a retry.
            ShowMessage(owner, platform::MB_OK | platform::MB_ICONERROR, kSetFailed, failure.GetMessage());
            return false;
        }
    }
}

bool CServerBackupPage::ConfirmUncheckedAccess(const WMIClientException& failure) {
    platform::TaskDialogSpec warning;
    warning.windowTitle = ProductCaption();
    warning.mainIcon = platform::DialogIcon::Warning;
    warning.mainInstruction = FormatStringTableText(kUncheckedAccessTitle, {});
    // The question is followed by a hyperlink. enableHyperlinks lets the dialog render it, and the
    // callback opens its target with the shell.
    warning.content = FormatStringTableText(kUncheckedAccessQuestion, {}) + "\r\n\r\n<a href=\"" +
                      kDefaultDestinationHelp + "\">Learn more about changing the default backup destination</a>";
    // The server's own message goes into the expandable details of the warning.
    warning.expandedInformation = failure.GetMessage();
    warning.enableHyperlinks = true;
    warning.commonButtons = platform::TDCBF_YES_BUTTON | platform::TDCBF_NO_BUTTON;
    const platform::TaskDialogResult answer = platform::CurrentPresenter().TaskDialog(
        platform::AsHandle(this), warning, [](const std::string& target) { OpenWithShell(target); });
    // Any answer other than Yes, including closing the dialog, counts as No.
    return answer.button == platform::IDYES;
}
