/*
 * Builds the certificate wizard for one mode and answers the pages' questions about the
 * certificate subject. The constructor creates only the pages the mode uses, so each getter first
 * checks whether the mode opens an existing certificate (modes 3 and 4). If it does, the getter
 * reads the recognised certificate stored by SetOpenedCertificate; otherwise it reads the common
 * name and distinguished name pages. Subject gathers those answers for the host calls that create
 * a self-signed certificate, obtain one from an authority or create a request, and the results are
 * kept in summary_ or requestText_ for later pages to show.
 */
#include "manager/certificates/certificate_wizard.h"

#include "manager/certificates/certificate_summary_texts.h"
#include "manager/certificates/country_list.h"
#include "manager/repository/repository_wizard_picture.h"
#include "platform/ui/dialog_units.h"

using namespace certificate_wizard;

namespace {

constexpr int kWidth = 330;
constexpr int kHeight = 230;
// Validity given to every self-signed certificate: 3650 days, about ten years.
constexpr std::uint32_t kSelfSignedValidityDays = 3650;

} // namespace

// Any mode other than the four named ones, kImportMode included, gets the import caption.
QString CertificateWizardCaption(int mode) {
    switch (mode) {
    case kSelfSignedMode: return QStringLiteral("Create Self-Signed Certificate");
    case kAuthorityMode: return QStringLiteral("Obtain Certificate from ACME Authority");
    case kRequestMode: return QStringLiteral("Prepare Certificate Request");
    case kCompleteMode: return QStringLiteral("Complete Certificate Request");
    default: return QStringLiteral("Import Certificate With Private Key");
    }
}

CCertificateWizard::CCertificateWizard(IcSSLWizardHost& host, int mode) : host_(host), mode_(mode) {
    SetTitle(CertificateWizardCaption(mode));
    SetHeaderBitmap(RepositoryWizardPicture(false));
    std::vector<platform::PropertyPage*> pages;
    // Page order per mode: 3 is open and confirmation; 4 is import and confirmation; 1 is
    // authority, common name, distinguished name and summary; 2 is common name, distinguished name
    // and request content; others are common name, distinguished name and summary. Pointers of
    // unused pages stay null.
    if (OpensCertificate()) {
        if (mode_ == kCompleteMode) {
            open_ = std::make_unique<CCertificateOpenPage>(*this);
            pages.push_back(open_.get());
        } else {
            import_ = std::make_unique<CCertificateImportPage>(*this);
            pages.push_back(import_.get());
        }
        confirmation_ = std::make_unique<CImportConfirmationPage>(*this);
        pages.push_back(confirmation_.get());
    } else {
        if (mode_ == kAuthorityMode) {
            authority_ = std::make_unique<CAuthorityPage>(*this);
            pages.push_back(authority_.get());
        }
        commonName_ = std::make_unique<CCommonNamePage>(*this);
        distinguishedName_ = std::make_unique<CDistinguishedNamePage>(*this);
        pages.push_back(commonName_.get());
        pages.push_back(distinguishedName_.get());
        if (mode_ == kRequestMode) {
            requestContent_ = std::make_unique<CRequestContentPage>(*this);
            pages.push_back(requestContent_.get());
        } else {
            summaryPage_ = std::make_unique<CCertificateSummaryPage>(*this);
            pages.push_back(summaryPage_.get());
        }
    }
    // Pages are added only after all are built, in the order collected above.
    for (platform::PropertyPage* page : pages) AddPage(*page);
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
}

CCertificateWizard::~CCertificateWizard() = default;

bool CCertificateWizard::OpensCertificate() const { return mode_ == kCompleteMode || mode_ == kImportMode; }

std::string CCertificateWizard::GetCommonName() {
    // In modes 3 and 4 the name pages do not exist, so the opened certificate answers; before one
    // is set the result is empty.
    if (OpensCertificate()) return opened_ ? opened_->info.issuedTo : std::string();
    // Example: names "a, b, c" give "a" here and "b", "c" from GetAdditionalNames; no names give
    // an empty string.
    const std::vector<std::string> names = commonName_->GetNames();
    return names.empty() ? std::string() : names.front();
}

std::vector<std::string> CCertificateWizard::GetAdditionalNames() {
    if (OpensCertificate()) return {};
    std::vector<std::string> names = commonName_->GetNames();
    if (!names.empty()) names.erase(names.begin());
    return names;
}

std::string CCertificateWizard::GetOrganization() {
    if (OpensCertificate()) return opened_ ? opened_->info.organization : std::string();
    return distinguishedName_->Fields().GetOrganization();
}

std::string CCertificateWizard::GetOrganizationUnit() {
    if (OpensCertificate()) return opened_ ? opened_->info.organizationalUnit : std::string();
    return distinguishedName_->Fields().GetOrganizationUnit();
}

std::string CCertificateWizard::GetCountryDisplayName() { return CountryDisplayName(GetCountryCode()); }

std::string CCertificateWizard::GetCountryCode() {
    if (OpensCertificate()) return opened_ ? opened_->info.country : std::string();
    return distinguishedName_->Fields().GetCountryCode();
}

std::string CCertificateWizard::GetState() {
    if (OpensCertificate()) return opened_ ? opened_->info.state : std::string();
    return distinguishedName_->Fields().GetState();
}

std::string CCertificateWizard::GetCity() {
    if (OpensCertificate()) return opened_ ? opened_->info.locality : std::string();
    return distinguishedName_->Fields().GetCity();
}

CertificateDateTime CCertificateWizard::GetValidFrom() {
    return OpensCertificate() && opened_ ? opened_->info.validFrom : CertificateDateTime{};
}

CertificateDateTime CCertificateWizard::GetValidTo() {
    return OpensCertificate() && opened_ ? opened_->info.validTo : CertificateDateTime{};
}

std::uint32_t CCertificateWizard::Validate() {
    // Without an opened certificate no host call is made and the verdict is 0.
    if (!OpensCertificate() || !opened_) return 0;
    return host_.ValidateCertificate(opened_->certificateText);
}

RemoteCertificateSubject CCertificateWizard::Subject() {
    RemoteCertificateSubject subject;
    subject.commonName = GetCommonName();
    subject.additionalNames = GetAdditionalNames();
    subject.organization = GetOrganization();
    subject.organizationUnit = GetOrganizationUnit();
    subject.countryCode = GetCountryCode();
    subject.state = GetState();
    subject.city = GetCity();
    return subject;
}

void CCertificateWizard::CreateSelfSignedAndSummarise() {
    // validityDays is set here rather than in Subject, since only the self-signed path uses it.
    RemoteCertificateSubject subject = Subject();
    subject.validityDays = kSelfSignedValidityDays;
    host_.CreateSelfSigned(subject);
    // The summary is built from host information read after the host call returns; if that call
    // throws, summary_ keeps its previous text.
    summary_ = SelfSignedSummaryText(host_.GetCertificateInfo());
}

void CCertificateWizard::ObtainFromAuthorityAndSummarise() {
    // authority_ exists only in mode 1, so this path relies on being reached only in that mode.
    host_.ObtainFromAuthority(Subject(), authority_->GetSelectedAuthority());
    summary_ = ObtainedSummaryText(host_.GetCertificateInfo());
}

void CCertificateWizard::CreateRequest() { requestText_ = host_.CreateRequest(Subject()); }

void CCertificateWizard::Install() {
    // Nothing is handed over when no certificate was opened.
    if (opened_) host_.SetCertificateText(opened_->certificateText);
}
