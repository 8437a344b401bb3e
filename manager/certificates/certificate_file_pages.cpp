// The pages that open a certificate the administrator supplies: the authority's answer (mode 3)
// and the certificate with its key (mode 4).

#include "manager/certificates/browse_file_save_dialog.h"
#include "manager/certificates/certificate_help_links.h"
#include "manager/certificates/certificate_import_page.h"
#include "manager/certificates/certificate_open_page.h"
#include "manager/certificates/certificate_password_dlg.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/browse_file_dialog.h"
#include "platform/ui/input_signals.h"
#include "platform/ui/qt_text.h"

#include <QHBoxLayout>
#include <QPushButton>

using namespace certificate_wizard;

namespace {

// Message ids for RefuseInput. Each is nonzero, because FileRefusal uses 0 to mean that no message
// is shown.
inline constexpr std::uint32_t IDS_FILE_NOT_RECOGNISED = 152;
inline constexpr std::uint32_t IDS_TEXT_NOT_RECOGNISED = 154;
inline constexpr std::uint32_t IDS_NO_CERTIFICATE = 157;
inline constexpr std::uint32_t IDS_NO_PRIVATE_KEY = 158;

// {8E2D4C61-3B7A-4F15-9C0E-6A1B5D2F8E47}: where certificate files were last opened.
constexpr GUID kOpenCertificatePicker = {0x8e2d4c61, 0x3b7a, 0x4f15, {0x9c, 0x0e, 0x6a, 0x1b, 0x5d, 0x2f, 0x8e, 0x47}};

// Filters for mode 4, where a key is needed. DER is not offered: ParseDer answers NoPrivateKey for
// any DER certificate when a key is required.
const platform::FileType kImportTypes[] = {
    {"All Supported Formats (*.cer, *.pem, *.pfx, *.p12)", "*.cer;*.pem;*.pfx;*.p12"},
    {"PEM encoded certificates (*.cer, *.pem)", "*.cer;*.pem"},
    {"Personal Information Exchange (*.pfx, *.p12)", "*.pfx;*.p12"},
    {"All Files (*.*)", "*.*"},
};

// Filters for the authority's answer in mode 3, where no key is needed, so DER files are listed as
// well.
const platform::FileType kResponseTypes[] = {
    {"All Supported Formats (*.cer, *.der, *.pem, *.pfx, *.p12)", "*.cer;*.der;*.pem;*.pfx;*.p12"},
    {"PEM encoded certificates (*.cer, *.pem)", "*.cer;*.pem"},
    {"DER encoded certificates (*.cer, *.der)", "*.cer;*.der"},
    {"Personal Information Exchange (*.pfx, *.p12)", "*.pfx;*.p12"},
    {"All Files (*.*)", "*.*"},
};

// N is deduced from the array, so the whole table reaches SetFileTypes. Both pages use the same
// picker id and so share the remembered folder.
template <std::size_t N>
void Browse(QWidget* owner, QLineEdit* edit, const char* extension, const platform::FileType (&types)[N]) {
    platform::CBrowseFileOpenDialog picker(kOpenCertificatePicker);
    picker.SetDefaultExtension(extension);
    picker.SetFileTypes(types);
    repository_wizard::BrowseInto(owner, picker, edit);
}

// The message for a file that is not what the page needs; 0 for a cancelled password prompt.
std::uint32_t FileRefusal(CertificateRecognition result) {
    // Cancelled, and any result not listed, maps to 0, so OpenFile only moves the focus back to
    // the edit. Recognised never gets here because OpenFile returns before calling this.
    switch (result) {
    case CertificateRecognition::NoCertificate: return IDS_NO_CERTIFICATE;
    case CertificateRecognition::NoPrivateKey: return IDS_NO_PRIVATE_KEY;
    case CertificateRecognition::NotRecognised: return IDS_FILE_NOT_RECOGNISED;
    default: return 0;
    }
}

// Opens the file of `edit`: true when it holds what is needed (the wizard has it then);
// otherwise what is wrong was shown and the focus is on the edit.
bool OpenFile(platform::CBasePropertyPageImpl& page, IcCertificateWizard& wizard, QLineEdit* edit, bool keyRequired) {
    // The password prompt is parented to the page, and ParseCertificateFile may call it several
    // times during the parse below.
    PasswordCallback passwords(&page);
    // The edit text is trimmed and a drive path is mapped to a local one before parsing. Mode 3
    // passes keyRequired false and mode 4 passes true.
    const RecognisedCertificate certificate =
        ParseCertificateFile(LocalFileName(platform::FromQString(edit->text().trimmed())), keyRequired, passwords);
    if (certificate.result == CertificateRecognition::Recognised) {
        wizard.SetOpenedCertificate(certificate);
        return true;
    }
    // NoCertificate, NoPrivateKey and NotRecognised each get their message. A cancelled prompt
    // gets none, only the focus.
    if (const std::uint32_t refusal = FileRefusal(certificate.result)) {
        repository_wizard::RefuseInput(page, edit, refusal);
    } else {
        page.FocusControl(edit);
    }
    return false;
}

// Builds an edit that stretches across the row, with a Browse button beside it; both are children
// of the layout's widget. The button is handed back through `browse` so the caller can connect it.
QLineEdit* AddFileRow(QVBoxLayout* layout, int editId, int browseId, QPushButton*& browse) {
    QWidget* page = layout->parentWidget();
    auto* row = new QHBoxLayout;
    auto* edit = platform::WithId(editId, new QLineEdit(page));
    browse = platform::WithId(browseId, new QPushButton(QStringLiteral("B&rowse..."), page));
    row->addWidget(edit, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    return edit;
}

} // namespace

CCertificateOpenPage::CCertificateOpenPage(IcCertificateWizard& wizard)
    : CBasePropertyPageImpl(kAuthorityResponsePage, QStringLiteral("Certificate Authority Response"),
                            QStringLiteral("Select a file or enter the text of the signed certificate.")),
      wizard_(wizard) {
    // Controls go top to bottom: the file radio, the file row, the text radio, the text box
    // (stretch 1, so it takes the spare height) and the help link.
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    fromFile_ = repository_wizard::AddRadio(layout, kFileRadio, QStringLiteral("Import from a &file: "));
    QPushButton* browse = nullptr;
    file_ = AddFileRow(layout, kFileEdit, kBrowseButton, browse);
    fromText_ = repository_wizard::AddRadio(layout, kTextRadio, QStringLiteral("Import from Base64-encoded &text:"));
    text_ = platform::WithId(kTextEdit, new QPlainTextEdit(this));
    text_->setFont(QFont(QStringLiteral("Courier New"), 8));
    layout->addWidget(text_, 1);
    repository_wizard::AddHelpLink(layout, certificate_help_links::kChangeCertificateText,
                                   certificate_help_links::kImport);
    // Typing in either input checks its radio, so the checked radio always names the source
    // OnWizardNext reads. textEdited fires only for user edits, so a path set by Browse needs the
    // explicit setChecked below.
    connect(file_, &QLineEdit::textEdited, this, [this] { fromFile_->setChecked(true); });
    connect(text_, &QPlainTextEdit::textChanged, this, [this] { fromText_->setChecked(true); });
    connect(browse, &QPushButton::clicked, this, [this] {
        Guard([this] {
            Browse(this, file_, ".cer", kResponseTypes);
            fromFile_->setChecked(true);
        });
    });
    // The radios are registered as well as the inputs, so switching the source also re-evaluates
    // the Next button.
    for (QWidget* input : std::initializer_list<QWidget*>{fromFile_, fromText_, file_, text_}) UpdateOnChange(input);
}

// Each time the dialog initialises, it starts with the file as the source.
void CCertificateOpenPage::OnInitDialog() { fromFile_->setChecked(true); }

void CCertificateOpenPage::UpdateButtonStatus() {
    // Next is enabled only when the chosen source has non-blank text. Whether that text parses is
    // checked only in OnWizardNext.
    const bool ready = fromFile_->isChecked() ? !file_->text().trimmed().isEmpty()
                                              : !text_->toPlainText().trimmed().isEmpty();
    SetWizardButtons(ready ? platform::PSWIZB_NEXT : 0u);
}

// Returns the next page id, or kStayOnPage after a refusal. The wizard receives the certificate
// only when the page moves on.
int CCertificateOpenPage::OnWizardNext() {
    if (fromFile_->isChecked()) {
        return OpenFile(*this, wizard_, file_, false) ? kImportConfirmationPage : platform::kStayOnPage;
    }
    // Pasted text is tried only as PEM, never as DER or PKCS#12. It therefore never asks for a
    // password, and every failure shows IDS_TEXT_NOT_RECOGNISED.
    const RecognisedCertificate certificate = ParseCertificateText(platform::FromQString(text_->toPlainText()), false);
    if (certificate.result != CertificateRecognition::Recognised) {
        repository_wizard::RefuseInput(*this, text_, IDS_TEXT_NOT_RECOGNISED);
        return platform::kStayOnPage;
    }
    wizard_.SetOpenedCertificate(certificate);
    return kImportConfirmationPage;
}

CCertificateImportPage::CCertificateImportPage(IcCertificateWizard& wizard)
    : CBasePropertyPageImpl(kFileToImportPage, QStringLiteral("File to Import"),
                            QStringLiteral("Select a file containing the certificate with a private key.")),
      wizard_(wizard) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    auto* caption = new QLabel(QStringLiteral("&File name:"), this);
    layout->addWidget(caption);
    QPushButton* browse = nullptr;
    file_ = AddFileRow(layout, kFileEdit, kBrowseButton, browse);
    // The buddy lets the caption's &F mnemonic move the focus to the file name.
    caption->setBuddy(file_);
    repository_wizard::AddHelpLink(layout, certificate_help_links::kChangeCertificateText,
                                   certificate_help_links::kImport);
    connect(browse, &QPushButton::clicked, this, [this] { Guard([this] { Browse(this, file_, ".pfx", kImportTypes); }); });
    UpdateOnChange(file_);
}

// The focus goes to the file name each time the page becomes active.
void CCertificateImportPage::OnSetActive() { FocusControl(file_); }

void CCertificateImportPage::UpdateButtonStatus() {
    SetWizardButtons(file_->text().trimmed().isEmpty() ? 0u : platform::PSWIZB_NEXT);
}

int CCertificateImportPage::OnWizardNext() {
    // With keyRequired true, a DER file, or PEM or PKCS#12 content without a key, is refused with
    // IDS_NO_PRIVATE_KEY.
    return OpenFile(*this, wizard_, file_, true) ? kImportConfirmationPage : platform::kStayOnPage;
}
