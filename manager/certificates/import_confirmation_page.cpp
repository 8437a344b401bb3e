/*
 * Shows what the opened certificate holds and turns the server's verdict on it into the status
 * line and the Finish button. Each time the page becomes active, Fill copies the wizard's answers
 * into read-only fields and Validate asks the server for a numeric verdict. VerdictFor maps that
 * verdict, by mode, to a text id and an error flag. Finish is enabled only for a verdict with text
 * and no error, and it then calls the wizard's Install.
 */
#include "manager/certificates/import_confirmation_page.h"

#include "manager/certificates/certificate_summary_texts.h"
#include "manager/client/display_format.h"
#include "manager/client/error_presentation.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

#include <QGridLayout>
#include <QLabel>

using namespace certificate_wizard;

namespace {

// Text ids loaded through LoadText for the status line.
inline constexpr std::uint32_t IDS_IMPORT_CERTIFICATE = 135;
inline constexpr std::uint32_t IDS_KEY_NOT_INSTALLED = 136;
inline constexpr std::uint32_t IDS_KEY_MISMATCH = 137;
inline constexpr std::uint32_t IDS_IMPORT_WITH_KEY = 155;
inline constexpr std::uint32_t IDS_KEY_UNREADABLE = 156;

// Passed as both width and height of the error icon.
constexpr int kIconSize = 16;

// What the status line says for a verdict: the text, whether it is an error, or no text when
// the line stays as it was.
struct Verdict {
    std::uint32_t textId = 0;
    bool error = false;
};

// Mode 3: 0 is ready to import, 1 to 4 are errors. Mode 4: 0 and 1 are ready, 2 is a key mismatch,
// 3 and 4 are unreadable-key errors. Above 4 there is no text in either mode. Example: mode 4,
// code 3 gives IDS_KEY_UNREADABLE with the error icon.
Verdict VerdictFor(int mode, std::uint32_t code) {
    if (mode == kCompleteMode) {
        if (code == 0) return {IDS_IMPORT_CERTIFICATE, false};
        if (code <= 4) return {IDS_KEY_NOT_INSTALLED, true};
        return {};
    }
    if (code <= 1) return {IDS_IMPORT_WITH_KEY, false};
    if (code == 2) return {IDS_KEY_MISMATCH, true};
    if (code <= 4) return {IDS_KEY_UNREADABLE, true};
    return {};
}

// The label fills column 0 and the edit spans columns 1 to 3, matching the dates row, which puts
// from and to in columns 1 and 3.
QLineEdit* AddField(QGridLayout* grid, int row, int id, const QString& label) {
    QWidget* page = grid->parentWidget();
    auto* edit = platform::WithId(id, new QLineEdit(page));
    edit->setReadOnly(true);
    grid->addWidget(new QLabel(label, page), row, 0);
    grid->addWidget(edit, row, 1, 1, 3);
    return edit;
}

} // namespace

CImportConfirmationPage::CImportConfirmationPage(IcCertificateWizard& wizard)
    : CBasePropertyPageImpl(kImportConfirmationPage, QStringLiteral("Certificate Import Summary"),
                            wizard.GetMode() == kCompleteMode
                                ? QStringLiteral("You have chosen to import the certificate.")
                                : QStringLiteral("You have chosen to import the certificate with the private key.")),
      wizard_(wizard) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    repository_wizard::AddText(layout, QStringLiteral("Selected certificate contains the following information:"));
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    AddField(grid, 0, kCommonName, QStringLiteral("Common Name:"));
    AddField(grid, 1, kOrganization, QStringLiteral("Organization:"));
    AddField(grid, 2, kUnit, QStringLiteral("Organizational Unit:"));
    AddField(grid, 3, kCountry, QStringLiteral("Country / Region:"));
    AddField(grid, 4, kState, QStringLiteral("State / Province:"));
    AddField(grid, 5, kCity, QStringLiteral("City / locality:"));
    auto* from = platform::WithId(kValidFrom, new QLineEdit(this));
    auto* to = platform::WithId(kValidTo, new QLineEdit(this));
    from->setReadOnly(true);
    to->setReadOnly(true);
    grid->addWidget(new QLabel(QStringLiteral("Valid from"), this), 6, 0);
    grid->addWidget(from, 6, 1);
    grid->addWidget(new QLabel(QStringLiteral("to"), this), 6, 2);
    grid->addWidget(to, 6, 3);
    layout->addSpacing(12);
    status_ = platform::WithId(kStatusLine,
                               new platform::CStaticTextWithIcon(QStringLiteral("To import the certificate click Finish."), this));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    layout->addStretch(1);
}

void CImportConfirmationPage::Fill() {
    std::string names = wizard_.GetCommonName();
    for (const std::string& name : wizard_.GetAdditionalNames()) names += ", " + name;
    const std::string countryName = wizard_.GetCountryDisplayName();
    // The country shows as "Name (CODE)" only when the code is in the list; an unknown or empty
    // code leaves the field blank.
    const std::string country = countryName.empty() ? std::string() : countryName + " (" + wizard_.GetCountryCode() + ")";
    const std::pair<int, std::string> fields[] = {
        {kCommonName, names},
        {kCountry, country},
        {kState, wizard_.GetState()},
        {kCity, wizard_.GetCity()},
        {kOrganization, wizard_.GetOrganization()},
        {kUnit, wizard_.GetOrganizationUnit()},
        {kValidFrom, CertificateDateText(wizard_.GetValidFrom())},
        {kValidTo, CertificateDateText(wizard_.GetValidTo())},
    };
    for (const auto& [id, text] : fields) Control<QLineEdit>(id)->setText(platform::ToQString(text));
}

void CImportConfirmationPage::OnSetActive() {
    // Filled on every activation, so the fields follow the last certificate handed to
    // SetOpenedCertificate.
    Fill();
    // 4 is the fallback when Validate throws: after the error is shown it maps to an error verdict
    // in both modes, so Finish stays disabled.
    std::uint32_t code = 4;
    try {
        code = wizard_.Validate();
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(this), failure);
    }
    ShowVerdict(code);
}

void CImportConfirmationPage::ShowVerdict(std::uint32_t code) {
    const Verdict verdict = VerdictFor(wizard_.GetMode(), code);
    // When the code has no text, the status line keeps its earlier text and icon.
    if (verdict.textId != 0) {
        status_->setText(platform::ToQString(LoadText(verdict.textId)));
        if (verdict.error) status_->SetIcon(platform::IDI_ERROR, kIconSize, kIconSize);
        else status_->SetIcon(QIcon(), 0, 0);
    }
    // Example: mode 3, code 0 enables Finish; mode 3, code 7 gives no text and leaves Finish
    // disabled.
    const bool finish = verdict.textId != 0 && !verdict.error;
    SetWizardButtons(platform::PSWIZB_BACK | (finish ? platform::PSWIZB_FINISH : platform::PSWIZB_DISABLEDFINISH));
}

bool CImportConfirmationPage::OnWizardFinish() {
    wizard_.Install();
    return true;
}
