/*
 * Shows a PEM certificate's details as plain text in a read-only, unwrapped, fixed-width box with
 * only an OK button. DetailsText parses the first PEM certificate and reads its fields through
 * Info. It adds the serial number taken from OpenSSL and the SHA-1 thumbprint, then ends with the
 * text that Info carries.
 */
#include "manager/certificates/certificate_view_dlg.h"

#include "manager/certificates/certificate_summary_texts.h"
#include "manager/certificates/ssl_certificate.h"
#include "manager/client/encoding.h"
#include "manager/client/text_lists.h"
#include "platform/ui/qt_text.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

std::string SerialNumber(const SSLCertificate& certificate) {
    // ASN1_INTEGER_to_BN allocates a new BIGNUM, and both it and the hex string are freed here. A
    // failed conversion gives an empty serial number.
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.Native()), nullptr);
    if (!number) return {};
    char* hex = BN_bn2hex(number);
    std::string text = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(number);
    return text;
}

std::string DetailsText(const std::string& certificateText) {
    SSLBioMemory bio(certificateText);
    // ReadPem throws SSLException when the text holds no certificate, and nothing here catches it.
    const SSLCertificate certificate = SSLCertificate::ReadPem(bio);
    const CertificateInfo info = certificate.Info();
    return "Issued to:\t" + info.issuedTo + "\nIssued by:\t" + info.issuedBy + "\nValid from:\t" +
           CertificateDateText(info.validFrom) + "\nValid to:\t" + CertificateDateText(info.validTo) +
           "\nSerial number:\t" + SerialNumber(certificate) + "\nThumbprint:\t" + HexColonText(certificate.Sha1Hash()) +
           "\nAlternative names:\t" + JoinWith(info.alternativeNames, ", ") + "\n\n" + info.certificateText;
}

} // namespace

CCertificateViewDlg::CCertificateViewDlg(QWidget* parent, const std::string& certificateText) : Dialog(parent) {
    setWindowTitle(QStringLiteral("Certificate"));
    auto* layout = new QVBoxLayout(this);
    auto* details = platform::WithId(kDetails, new QPlainTextEdit(this));
    details->setReadOnly(true);
    details->setLineWrapMode(QPlainTextEdit::NoWrap);
    details->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The text is built inside the constructor, so a text without a certificate fails construction
    // before anything is shown.
    details->setPlainText(platform::ToQString(DetailsText(certificateText)));
    details->setMinimumSize(520, 360);
    layout->addWidget(details);
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}}));
}
