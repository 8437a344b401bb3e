/*
 * Holds the destination name of the import and decides where the wizard goes from it. The trimmed
 * text of the edit is the name the wizard reads through GetRepositoryName. Until the user types,
 * each activation refills the edit with a proposal made from the current source path, so going
 * Back and choosing another source updates the name. Next checks the name on the server. In dump
 * mode it then moves to the permissions page for the server's authentication mode; in copy mode it
 * runs the import at once and jumps to the summary.
 */
#include "manager/repository/import_name_page.h"

#include "manager/repository/repository_name_rules.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

using namespace import_wizard;

CRepositoryImportNamePage::CRepositoryImportNamePage(IcRepositoryImportWizard& wizard)
    : CBasePropertyPageImpl(kNamePage, QStringLiteral("Destination Repository Name"),
                            QStringLiteral("Specify the name of the destination repository to be created.")),
      wizard_(wizard) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    name_ = repository_wizard::AddLabelledEdit(layout, kNameEdit, QStringLiteral("Destination repository &name:"), false)
                .edit;
    layout->addStretch(1);
    UpdateOnChange(name_);
    // textEdited fires only for user edits, not for the setText in OnSetActive, so a proposal
    // never sets typed_ by itself.
    connect(name_, &QLineEdit::textEdited, this, [this] { typed_ = true; });
}

std::string CRepositoryImportNamePage::GetRepositoryName() const {
    return platform::FromQString(name_->text().trimmed());
}

std::optional<QString> CRepositoryImportNamePage::GetNextButtonText() const {
    if (wizard_.GetImportMode() == kCopyMode) return QStringLiteral("&Import");
    return std::nullopt;
}

void CRepositoryImportNamePage::OnSetActive() {
    FocusControl(name_);
    // Once the user has typed, their name is kept even if the source changes later.
    if (typed_) return;
    const std::string proposal = ProposeRepositoryName(wizard_.GetSourcePath(), wizard_.GetImportMode() == kDumpMode);
    // An empty proposal leaves the current text as it is.
    if (!proposal.empty()) name_->setText(platform::ToQString(proposal));
}

void CRepositoryImportNamePage::UpdateButtonStatus() {
    // Back is always enabled; Next needs a non-empty trimmed name, so an edit holding only "  "
    // disables it.
    SetWizardButtons(platform::PSWIZB_BACK | (GetRepositoryName().empty() ? 0 : platform::PSWIZB_NEXT));
}

int CRepositoryImportNamePage::OnWizardNext() {
    // The existence check asks the server through the wizard; on a refusal the page stays.
    if (!CheckNewRepositoryName(*this, name_, GetRepositoryName(),
                                [this](const std::string& name) { return wizard_.RepositoryExists(name); })) {
        return platform::kStayOnPage;
    }
    if (wizard_.GetImportMode() == kDumpMode) {
        return wizard_.IsWindowsAuthentication() ? kWinPermissionsPage : kSvnPermissionsPage;
    }
    // RunImport throws on failure or cancellation, so the summary page id is returned only after a
    // finished import.
    wizard_.RunImport(this);
    return kSummaryPage;
}

int CRepositoryImportNamePage::OnWizardBack() {
    // Back returns to the source page of the current mode.
    return wizard_.GetImportMode() == kDumpMode ? kDumpSourcePage : kSourcePage;
}
