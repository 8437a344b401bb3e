/*
 * Builds and drives the destination page of the restore wizard. The constructor lays out the name
 * edit, the two location choices and the indented location row. OnInitDialog selects the root
 * choice and, only on the local computer, fills the location with the Documents folder;
 * OnSetActive refreshes the name from the opened backup. UpdateButtonStatus keeps the location
 * inputs and Next in step with the choice, and OnWizardNext validates the input before handing the
 * restore to the wizard.
 */
#include "manager/jobs/restore_destination_page.h"

#include "manager/client/model.h"
#include "manager/client/validators.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/shell/known_folders.h"
#include "platform/ui/browse_dialog.h"
#include "platform/ui/qt_text.h"

#include <QHBoxLayout>

using namespace repository_wizard;

namespace {

constexpr std::uint32_t kInvalidName = 115;
constexpr std::uint32_t kLocationNotAbsolute = 212;
constexpr std::uint32_t kNameTaken = 202;
constexpr int kLocationIndent = 20;
constexpr GUID kRestoreFolderPicker = platform::MakeGuid("{93A2F6C8-5D14-4E7B-8C0A-1B6E4D27F359}");

/// The console user's Documents folder as a drive path; empty when no drive holds it.
std::string DocumentsFolder() {
    std::string local;
    // A nonzero result from KnownFolderPath, or a path that no drive maps, both end as an empty
    // string, which leaves the location edit empty.
    if (platform::KnownFolderPath(platform::FOLDERID_Documents, platform::KF_FLAG_DONT_VERIFY, local) != 0) return {};
    return platform::ToDrivePath(platform::CurrentDriveMap(), local).value_or(std::string());
}

} // namespace

CRestoreDestinationPage::CRestoreDestinationPage(IcRestoreWizard& wizard)
    : CBasePropertyPageImpl(restore_wizard::kDestinationPage, QStringLiteral("Destination for Restore"),
                            QStringLiteral("Specify the name and location for the restored repository.")),
      wizard_(wizard) {
    SetTitle(QStringLiteral("Restore Repository"));
    QVBoxLayout* layout = PageLayout(this);
    name_ = AddLabelledEdit(layout, kNameEdit, QStringLiteral("Repository &name:"), false).edit;
    layout->addSpacing(6);
    AddText(layout, QStringLiteral("Select a location to restore the repository to:"));
    root_ = AddRadio(layout, kRootRadio, QStringLiteral("Restore to the repositories root &folder"),
                     QStringLiteral("The repository will be restored to your repositories root folder and will be "
                                    "immediately accessible to the end users."));
    another_ = AddRadio(layout, kAnotherLocationRadio, QStringLiteral("Restore to &another location (advanced)"),
                        QStringLiteral("The repository will be restored to the selected folder and will not be "
                                       "accessible to the end users. Tessaro Server Manager will not show this "
                                       "repository in the list."));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kLocationIndent, 0, 0, 0);
    location_ = platform::WithId(kLocationEdit, new QLineEdit(this));
    browse_ = platform::WithId(kBrowseButton, new QPushButton(QStringLiteral("B&rowse..."), this));
    row->addWidget(location_, 1);
    row->addWidget(browse_);
    layout->addLayout(row);
    layout->addStretch(1);

    // Every input that UpdateButtonStatus reads is passed to UpdateOnChange, including both
    // radios, since switching the choice changes what is required.
    for (QWidget* input : std::initializer_list<QWidget*>{name_, root_, another_, location_}) UpdateOnChange(input);
    // textEdited fires only on user edits, not on setText, so the name that OnSetActive writes
    // never sets typed_; once the user types, their name is kept on later visits.
    connect(name_, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    connect(browse_, &QPushButton::clicked, this, [this] {
        Guard([this] {
            platform::CBrowseDialogBase picker(kRestoreFolderPicker);
            BrowseInto(this, picker, location_);
        });
    });
}

std::string CRestoreDestinationPage::GetRepositoryName() const {
    return platform::FromQString(name_->text().trimmed());
}

std::string CRestoreDestinationPage::GetLocation() const { return platform::FromQString(location_->text().trimmed()); }

void CRestoreDestinationPage::OnInitDialog() {
    // local_ is set once here and then decides both the Documents default and whether Browse can
    // be used.
    local_ = IsLocalComputer(wizard_.GetModel());
    root_->setChecked(true);
    if (local_) location_->setText(platform::ToQString(DocumentsFolder()));
}

void CRestoreDestinationPage::OnSetActive() {
    FocusControl(name_);
    if (!typed_) name_->setText(platform::ToQString(wizard_.GetBackupRepositoryName()));
}

void CRestoreDestinationPage::UpdateButtonStatus() {
    location_->setEnabled(IsAnotherLocation());
    // Browse is usable only on the local computer; a location on a remote computer can still be
    // typed.
    browse_->setEnabled(IsAnotherLocation() && local_);
    // Example: the name "Docs" with the root choice enables Next; switching to another location
    // while the location is empty disables it until a path is typed.
    const bool complete = !GetRepositoryName().empty() && (!IsAnotherLocation() || !GetLocation().empty());
    SetWizardButtons(platform::PSWIZB_BACK | (complete ? platform::PSWIZB_NEXT : 0));
}

int CRestoreDestinationPage::OnWizardNext() {
    const std::string name = GetRepositoryName();
    // The checks run in order, first the name, then the location or a name clash, and each refusal
    // focuses the edit concerned and keeps the page.
    if (!IsRepositoryName(name)) {
        RefuseInput(*this, name_, kInvalidName);
        return platform::kStayOnPage;
    }
    if (IsAnotherLocation()) {
        if (!IsAbsolutePath(GetLocation())) {
            RefuseInput(*this, location_, kLocationNotAbsolute);
            return platform::kStayOnPage;
        }
    } else if (wizard_.GetModel().RepositoryExists(name)) {
        RefuseInput(*this, name_, kNameTaken, {name});
        return platform::kStayOnPage;
    }
    // RunRestore throws on failure or cancellation, so the summary page is reached only after a
    // restore that succeeded.
    wizard_.RunRestore(this);
    return restore_wizard::kSummaryPage;
}

// Back always goes to the source page.
int CRestoreDestinationPage::OnWizardBack() { return restore_wizard::kSourcePage; }
