/*
 * Builds the wizard step that asks for a job's name and description; the backup and verification
 * variants differ only in subtitle and help link. Next is enabled while the trimmed name is
 * non-empty. Pressing it checks the name locally with IsJobName, then asks the model whether the
 * server already has such a job, and stays on the page on any refusal or failed lookup.
 */
#include "manager/jobs/job_name_step.h"

#include "manager/client/model.h"
#include "manager/client/validators.h"
#include "manager/jobs/step_errors.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

using namespace repository_wizard;

namespace {

constexpr std::uint32_t kInvalidJobName = 213;
constexpr std::uint32_t kJobExists = 207;
constexpr const char* kBackupJobsHelp = "https://help.tessaro-server.com/kb/backup-jobs";
constexpr const char* kVerifyJobsHelp = "https://help.tessaro-server.com/kb/verification-jobs";

} // namespace

CJobNameStep::CJobNameStep(int id, const QString& headerSubtitle, CModel& model, const std::string& helpLink,
                           const std::string& helpAddress)
    : CBasePropertyPageImpl(id, QStringLiteral("Job Name"), headerSubtitle), model_(model) {
    QVBoxLayout* layout = PageLayout(this);
    name_ = AddLabelledEdit(layout, kNameEdit, QStringLiteral("&Job name:"), false).edit;
    layout->addSpacing(6);
    auto* caption = new QLabel(QStringLiteral("Job &description:"), this);
    description_ = platform::WithId(kDescriptionEdit, new QPlainTextEdit(this));
    description_->setTabChangesFocus(true);
    caption->setBuddy(description_);
    layout->addWidget(caption);
    layout->addWidget(description_, 1);
    AddHelpLink(layout, helpLink, helpAddress);
    // Ties edits of the name field to the button update, so Next follows the typed name.
    UpdateOnChange(name_);
}

// Trims surrounding whitespace, so "  Nightly " yields "Nightly" and a name of only spaces counts
// as empty.
std::string CJobNameStep::GetJobName() const { return platform::FromQString(name_->text().trimmed()); }

std::string CJobNameStep::GetDescription() const { return platform::FromQString(description_->toPlainText()); }

void CJobNameStep::OnSetActive() { FocusControl(name_); }

// As the first step it offers no Back; the flags stay 0 until the trimmed name has a character.
void CJobNameStep::UpdateButtonStatus() { SetWizardButtons(GetJobName().empty() ? 0 : platform::PSWIZB_NEXT); }

int CJobNameStep::OnWizardNext() {
    const std::string name = GetJobName();
    if (!IsJobName(name)) {
        RefuseInput(*this, name_, kInvalidJobName);
        return platform::kStayOnPage;
    }
    bool exists = false;
    // The server lookup runs inside RunShowingError; when it fails, the step stays put instead of
    // guessing whether the name is taken.
    if (!RunShowingError(this, [&] { exists = model_.JobExists(name); })) return platform::kStayOnPage;
    if (exists) {
        RefuseInput(*this, name_, kJobExists, {name});
        return platform::kStayOnPage;
    }
    return platform::kNextPageInOrder;
}

CBackupJobNameStep::CBackupJobNameStep(CModel& model)
    : CJobNameStep(kResourceId, QStringLiteral("Specify the name for the new backup job."), model,
                   "<a>Learn more about backup jobs</a>", kBackupJobsHelp) {}

CVerifyJobNameStep::CVerifyJobNameStep(CModel& model)
    : CJobNameStep(kResourceId, QStringLiteral("Specify the name for the new verification job."), model,
                   "<a>Learn more about repository verification jobs</a>", kVerifyJobsHelp) {}
