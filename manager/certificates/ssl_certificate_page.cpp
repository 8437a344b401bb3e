/*
 * Builds the certificate page's widgets and keeps them in step with `info_`, which holds either
 * the server's certificate or the one a wizard left pending. The Change menu maps a command to a
 * wizard mode and runs that wizard modally with this page as its host; the host callbacks fill
 * `info_`, the pending text or subject and `pending_`, then mark the page modified. Apply hands
 * the pending change to the model, restarts the web server through the sheet, and reloads the
 * server's certificate, which resets the pending state. Model failures on this page are shown in
 * an error box, while those raised inside the wizard callbacks propagate to their caller.
 */
#include "manager/certificates/ssl_certificate_page.h"

#include "manager/certificates/certificate_help_links.h"
#include "manager/certificates/certificate_recognition.h"
#include "manager/certificates/certificate_summary_texts.h"
#include "manager/certificates/certificate_view_dlg.h"
#include "manager/certificates/certificate_wizard.h"
#include "manager/certificates/ssl_certificate.h"
#include "manager/certificates/ssl_exception.h"
#include "manager/client/encoding.h"
#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/resources/menu_resources.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

using namespace certificate_wizard;

namespace {

// The page area of the sheet, in dialog units.
constexpr int kPageWidth = 263;
constexpr int kPageHeight = 279;
constexpr int kMargin = 10;
constexpr int kIconSize = 16;

// A break opportunity after every ":" and nowhere else, so that a byte pair is never split.
QString BreakAfterColons(const std::string& text) {
    QString shown = platform::ToQString(text);
    // A zero-width space follows each colon, so "AB:CD:EF" can wrap only after a colon, because
    // the hex text has no other break points.
    shown.replace(QLatin1Char(':'), QStringLiteral(":\u200B"));
    return shown;
}

// A command outside the menu set gives -1, which RunCommand treats as nothing to do.
int ModeOfCommand(int command) {
    switch (command) {
    case CSSLCertificatePage::kSelfSignedCommand: return kSelfSignedMode;
    case CSSLCertificatePage::kAuthorityCommand: return kAuthorityMode;
    case CSSLCertificatePage::kRequestCommand: return kRequestMode;
    case CSSLCertificatePage::kCompleteCommand: return kCompleteMode;
    case CSSLCertificatePage::kImportCommand: return kImportMode;
    default: return -1;
    }
}

// The bold caption is the edit's buddy, so its mnemonic focuses the field; the edit spans columns
// 1 to 3 to line up with the validity row.
QLineEdit* AddField(QGridLayout* grid, int row, int id, const QString& label, QWidget* owner) {
    auto* caption = new QLabel(label, owner);
    caption->setFont(platform::MakeBoldFont(caption->font()));
    auto* edit = platform::WithId(id, new QLineEdit(owner));
    edit->setReadOnly(true);
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1, 1, 3);
    return edit;
}

// The certificate of `text` (a PEM certificate, a private key may come first).
RecognisedCertificate ParseHeldText(const std::string& text) {
    RecognisedCertificate certificate = ParseCertificateText(text, false);
    // Any result other than Recognised becomes an SSLException with a fixed message, so callers
    // change no state for such text.
    if (certificate.result != CertificateRecognition::Recognised) {
        throw SSLException("The certificate text holds no certificate.");
    }
    return certificate;
}

} // namespace

// No widgets exist until Create; with `window_` null, Show, OnActivate and Apply do nothing.
CSSLCertificatePage::CSSLCertificatePage(CModel& model, IcServerPropertySheet& sheet) : model_(model), sheet_(sheet) {}

QWidget* CSSLCertificatePage::Create(QWidget* parent) {
    window_ = platform::WithId(kResourceId, new QWidget(parent));
    // The dialog-unit page area is converted with the window's font, so the minimum size follows
    // the font.
    window_->setMinimumSize(platform::DialogUnitsToPixels(window_->font(), QRect(0, 0, kPageWidth, kPageHeight)).size());
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

    auto* group = new QGroupBox(QStringLiteral("Certificate Information"), window_);
    auto* grid = new QGridLayout(group);
    issuedTo_ = AddField(grid, 0, kIssuedTo, QStringLiteral("Issued &to:"), group);
    issuedBy_ = AddField(grid, 1, kIssuedBy, QStringLiteral("Issued &by:"), group);
    auto* fromLabel = new QLabel(QStringLiteral("Valid from"), group);
    auto* toLabel = new QLabel(QStringLiteral("to"), group);
    fromLabel->setFont(platform::MakeBoldFont(fromLabel->font()));
    toLabel->setFont(platform::MakeBoldFont(toLabel->font()));
    validFrom_ = platform::WithId(kValidFrom, new QLineEdit(group));
    validTo_ = platform::WithId(kValidTo, new QLineEdit(group));
    validFrom_->setReadOnly(true);
    validTo_->setReadOnly(true);
    grid->addWidget(fromLabel, 2, 0);
    grid->addWidget(validFrom_, 2, 1);
    grid->addWidget(toLabel, 2, 2);
    grid->addWidget(validTo_, 2, 3);
    auto* thumbprintLabel = new QLabel(QStringLiteral("T&humbprint:"), group);
    thumbprintLabel->setFont(platform::MakeBoldFont(thumbprintLabel->font()));
    thumbprint_ = platform::WithId(kThumbprint, new QPlainTextEdit(group));
    thumbprint_->setReadOnly(true);
    thumbprint_->setWordWrapMode(QTextOption::WordWrap);
    // Sized for two lines of text plus 12 pixels.
    thumbprint_->setFixedHeight(thumbprint_->fontMetrics().lineSpacing() * 2 + 12);
    thumbprintLabel->setBuddy(thumbprint_);
    grid->addWidget(thumbprintLabel, 3, 0, Qt::AlignTop);
    grid->addWidget(thumbprint_, 3, 1, 1, 3);
    view_ = platform::WithId(kViewButton, new QPushButton(QStringLiteral("&View..."), group));
    auto* viewRow = new QHBoxLayout;
    viewRow->addStretch(1);
    viewRow->addWidget(view_);
    grid->addLayout(viewRow, 4, 0, 1, 4);
    layout->addWidget(group);

    change_ = platform::WithId(kChangeButton, new QPushButton(QStringLiteral("&Change certificate...   "), window_));
    auto* changeRow = new QHBoxLayout;
    changeRow->addWidget(change_);
    changeRow->addStretch(1);
    layout->addLayout(changeRow);
    warning_ = platform::WithId(
        kNotUsedWarning,
        new platform::CStaticTextWithIcon(
            QStringLiteral("The certificate is not used because the secure connection (https://) is not enabled."),
            window_));
    warning_->setWordWrap(true);
    warning_->SetIcon(platform::IDI_WARNING, kIconSize, kIconSize);
    layout->addWidget(warning_);
    layout->addStretch(1);
    layout->addWidget(platform::WithId(kHelpLinkId, new platform::HelpLink(certificate_help_links::kServerCertificatesText,
                                                                           certificate_help_links::kServerCertificates,
                                                                           window_)));

    // The connections use `window_` as context and are dropped with it, but the lambdas capture
    // `this`, so the page must outlive the window.
    QObject::connect(view_, &QPushButton::clicked, window_, [this] { ViewCertificate(); });
    QObject::connect(change_, &QPushButton::clicked, window_, [this] { ShowChangeMenu(); });

    // The page starts by showing the server's certificate, with nothing pending and not modified.
    ShowServerCertificate();
    return window_;
}

void CSSLCertificatePage::OnActivate() {
    // Show asks the sheet again whether the secure connection is enabled, so the warning is
    // refreshed each time the page is activated.
    if (window_) Show();
}

void CSSLCertificatePage::ShowServerCertificate() {
    try {
        // Load clears `info_` and the pending state before asking the model, so a failed read
        // leaves blank fields after the error box.
        Load();
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(window_), failure);
    }
    Show();
    // After a reload nothing is pending, so the page is marked unmodified and a later Apply does
    // nothing.
    SetModified(false);
}

void CSSLCertificatePage::Load() {
    pending_ = PendingChange::None;
    pendingText_.clear();
    info_ = {};
    // A server that returns no record leaves every field empty.
    if (const auto record = model_.GetCertificateInformation()) info_ = InfoFromServerRecord(*record);
}

// A 20-byte SHA-1 hash becomes 20 hex pairs joined by 19 colons, 59 characters. Text that does not
// parse or hash gives an empty thumbprint instead of an error.
std::string CSSLCertificatePage::ThumbprintText(const std::string& certificateText) {
    if (certificateText.empty()) return {};
    try {
        SSLBioMemory bio(certificateText);
        return HexColonText(SSLCertificate::ReadPem(bio).Sha1Hash());
    } catch (const SSLException&) {
        return {};
    }
}

void CSSLCertificatePage::Show() {
    if (!window_) return;
    issuedTo_->setText(platform::ToQString(info_.issuedTo));
    issuedBy_->setText(platform::ToQString(info_.issuedBy));
    validFrom_->setText(platform::ToQString(CertificateDateText(info_.validFrom)));
    validTo_->setText(platform::ToQString(CertificateDateText(info_.validTo)));
    // While a self-signed certificate is only pending, `info_` is a preview built from the
    // subject, so the thumbprint is blanked and View is disabled whatever text the preview holds.
    const bool preview = pending_ == PendingChange::CreateSelfSigned;
    thumbprint_->setPlainText(preview ? QString() : BreakAfterColons(ThumbprintText(info_.certificateText)));
    view_->setEnabled(!preview && !info_.certificateText.empty());
    // Starts true, so a failed query shows its error but leaves the warning hidden.
    bool secure = true;
    try {
        secure = sheet_.IsSecureConnection();
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(window_), failure);
    }
    warning_->setVisible(!secure);
}

void CSSLCertificatePage::Changed() {
    Show();
    SetModified(true);
}

void CSSLCertificatePage::ShowChangeMenu() {
    QMenu menu(window_);
    // A missing menu resource leaves the menu empty; the value RunMenu returns then maps to no
    // mode and no wizard runs.
    if (const manager_resources::MenuResource* resource = manager_resources::FindMenu(kMenuId)) {
        for (const manager_resources::MenuPopupResource& popup : resource->popups) {
            for (const manager_resources::MenuItemResource& item : popup.items) {
                if (item.separator) menu.addSeparator();
                else platform::WithId(item.commandId, menu.addAction(platform::ToQString(item.text)));
            }
        }
    }
    // The menu opens just below the Change button, aligned with its left edge.
    RunCommand(platform::ModalRunner::RunMenu(menu, change_->mapToGlobal(QPoint(0, change_->height()))));
}

void CSSLCertificatePage::RunCommand(int command) {
    const int mode = ModeOfCommand(command);
    if (mode < 0) return;
    // The wizard gets this page as its host, so its callbacks change the pending state while it is
    // open.
    CCertificateWizard wizard(*this, mode);
    wizard.DoModal(window_ ? window_->window() : nullptr);
}

void CSSLCertificatePage::ViewCertificate() {
    try {
        // The viewer shows `info_`, which may be a pending certificate that has not been applied
        // yet.
        CCertificateViewDlg dialog(nullptr, info_.certificateText);
        dialog.DoModal(window_->window());
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(window_), failure);
    }
}

void CSSLCertificatePage::SetCertificateText(const std::string& text) {
    // Parsing comes first, so text without a certificate throws before `info_` or any earlier
    // pending change is touched.
    const RecognisedCertificate certificate = ParseHeldText(text);
    info_ = certificate.info;
    pendingText_ = text;
    pending_ = PendingChange::ImportText;
    Changed();
}

std::uint32_t CSSLCertificatePage::ValidateCertificate(const std::string& text) { return model_.ValidateCertificate(text); }

void CSSLCertificatePage::CreateSelfSigned(const RemoteCertificateSubject& subject) {
    // A server with this feature creates the certificate at once and returns its text, which then
    // follows the import path; otherwise only a preview is shown and the certificate is created at
    // Apply from the saved subject.
    if (model_.IsFeatureSupported(ServerFeature::CertificateValidityDays)) {
        const std::string text = model_.CreateSelfSignedCertificate2(subject);
        SetCertificateText(text);
        return;
    }
    info_ = PreviewSelfSignedInfo(subject);
    pendingSubject_ = subject;
    pendingText_.clear();
    pending_ = PendingChange::CreateSelfSigned;
    Changed();
}

std::string CSSLCertificatePage::CreateRequest(const RemoteCertificateSubject& subject) {
    return model_.CreateCertificateRequest(subject);
}

std::vector<RemoteAcmeDirectory> CSSLCertificatePage::ListAuthorities() { return model_.ListAcmeDirectories(); }

void CSSLCertificatePage::ObtainFromAuthority(const RemoteCertificateSubject& subject, const std::string& authority) {
    const std::string text = model_.ObtainAcmeCertificate(subject, authority);
    const RecognisedCertificate certificate = ParseHeldText(text);
    info_ = certificate.info;
    pendingText_ = text;
    // Apply imports this text exactly as it imports an ImportText change.
    pending_ = PendingChange::ImportObtainedText;
    Changed();
}

int CSSLCertificatePage::Apply() {
    // Returns 0 when there is nothing to apply or the page was never created.
    if (!IsModified() || !window_) return 0;
    try {
        switch (pending_) {
        case PendingChange::CreateSelfSigned: {
            RemoteCertificateSubject subject = pendingSubject_;
            model_.CreateSelfSignedCertificate(subject);
            break;
        }
        case PendingChange::ImportText:
        case PendingChange::ImportObtainedText: model_.ImportCertificate(pendingText_); break;
        case PendingChange::None: break;
        }
    } catch (const Exception& failure) {
        ShowError(platform::AsHandle(window_), failure);
        // The pending change and modified flag are kept, since ShowServerCertificate is not
        // reached, so Apply can be tried again.
        return kApplyFailed;
    }
    bool restarted = true;
    // The certificate is already installed at this point, so a failed restart does not undo it;
    // the page still reloads but Apply reports kApplyFailed.
    try {
        sheet_.RestartWebServerIfRunning(window_);
    } catch (const Exception&) {
        // The restart window has shown why; the certificate is installed all the same.
        restarted = false;
    }
    // The page now shows what the server holds, with nothing pending.
    ShowServerCertificate();
    return restarted ? 0 : kApplyFailed;
}
