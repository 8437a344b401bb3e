/*
 * Drives the three-page wizard that has the server create a self-signed replication certificate,
 * and builds the text its summary page shows. The pages reach the wizard through its
 * IcReplicationCertWizard side: GetComputerName supplies a suggested name, CreateCertificate reads
 * the common-name and distinguished-name pages, stores the server's result in created_ and the
 * summary in summary_, and the summary page then reads that text back through GetSummaryText.
 */
#include "manager/replication/replication_cert_wizard.h"

#include "manager/certificates/country_list.h"
#include "manager/client/display_format.h"
#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "manager/client/wmi_datetime.h"
#include "manager/repository/repository_wizard_picture.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

namespace {

constexpr int kWidth = 330;
constexpr int kHeight = 230;

} // namespace

// An empty country code stays empty instead of going through CountryText; every other field is
// inserted as given, so an empty organization still yields its label followed by nothing.
std::string ReplicationCertificateSummary(const std::string& commonName, DATE validTo, const std::string& organization,
                                          const std::string& unit, const std::string& city, const std::string& state,
                                          const std::string& countryCode) {
    const std::string country = countryCode.empty() ? std::string() : CountryText(countryCode);
    return "Common name:\t\t" + commonName + "\r\n\r\nValid until:\t\t" + OleDateText(validTo) +
           "\r\n\r\nOrganization:\t\t" + organization + "\r\n\r\nOrganizational unit:\t\t" + unit +
           "\r\n\r\nCity/locality:\t\t" + city + "\r\n\r\nState/province:\t\t" + state + "\r\n\r\nCountry/region:\t\t" +
           country + "\r\n";
}

CReplicationCertWizard::CReplicationCertWizard(CModel& model) : model_(model) {
    SetTitle(QStringLiteral("Create Self-Signed Replication Certificate"));
    SetHeaderBitmap(RepositoryWizardPicture(false));
    // The wizard owns the pages through these pointers and adds them in the order they are shown:
    // common name, distinguished name, summary.
    commonName_ = std::make_unique<CReplicationCertCommonNamePage>(*this);
    distinguishedName_ = std::make_unique<CReplicationCertDistinguishedNamePage>(*this);
    summaryPage_ = std::make_unique<CReplicationCertSummaryPage>(*this);
    AddPage(*commonName_);
    AddPage(*distinguishedName_);
    AddPage(*summaryPage_);
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
}

CReplicationCertWizard::~CReplicationCertWizard() = default;

std::string CReplicationCertWizard::GetComputerName() {
    try {
        // A server that reports no computer name yields an empty suggestion.
        return model_.GetServerSettings().computerName.value_or(std::string());
    } catch (const Exception& failure) {
        // The name is only a suggestion: the user can still type one.
        ShowError(platform::AsHandle(this), failure);
        return {};
    }
}

void CReplicationCertWizard::CreateCertificate() {
    // DATE counts days, so adding kValidityDays gives an end about ten years on: a start of
    // 45000.5 ends at 48650.5. When the local time cannot be converted, the start falls back to 0.
    const DATE start = SystemTimeToOleDate(CurrentLocalTime()).value_or(0);
    const DATE end = start + kValidityDays;
    const std::string commonName = commonName_->GetCommonName();
    const CDistinguishedNameFields& fields = distinguishedName_->Fields();
    // The server call takes country, state, city in that order, while the summary takes city,
    // state, country; if the call throws, created_ and summary_ keep their earlier values.
    created_ = model_.CreateReplicationCertificate(commonName, fields.GetOrganization(), fields.GetOrganizationUnit(),
                                                   fields.GetCountryCode(), fields.GetState(), fields.GetCity(), start,
                                                   end);
    summary_ = ReplicationCertificateSummary(commonName, end, fields.GetOrganization(), fields.GetOrganizationUnit(),
                                             fields.GetCity(), fields.GetState(), fields.GetCountryCode());
}
