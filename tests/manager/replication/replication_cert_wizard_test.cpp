/*
 * Tests the replication certificate wizard by driving its common-name, distinguished-name and
 * summary pages inside the callback given to Run. Afterwards each test checks the fields sent to
 * CreateSelfSignedCertificate, the certificate the model then lists, and the summary text. The
 * first test covers how a bad name is refused, how blanks are trimmed, the empty default country
 * and the summary layout. The second test shows that a chosen country row sends its code and names
 * the country in the summary.
 */
#include "manager/certificates/country_list.h"
#include "manager/replication/replication_cert_wizard.h"
#include "tests/manager/replication/replication_fixture.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace replication_test {
namespace {

using NamePage = CReplicationCertCommonNamePage;
using DnPage = CDistinguishedNameFields;

// Uses the shared replication fixture unchanged.
class ReplicationCertWizardTest : public ReplicationTest {};

TEST_F(ReplicationCertWizardTest, CreatesTheCertificateOnTheServer) {
    CReplicationCertWizard wizard(*model_);
    // All page work happens inside the callback, and the wizard's result is checked once it
    // returns.
    const int result = Run(wizard, [&] {
        EXPECT_EQ(PageId(wizard), replication_cert_wizard::kCommonNamePage);
        // The common name is prefilled with the server's computer name, or left empty when the
        // server has none.
        EXPECT_EQ(Edit(wizard, NamePage::kCommonNameEdit)->text().toStdString(),
                  model_->GetServerSettings().computerName.value_or(""));
        Picture(wizard, "replication_cert_wizard");

        // A blank inside the name is refused; blanks around it are trimmed.
        Edit(wizard, NamePage::kCommonNameEdit)->setText("two words");
        // A name with a blank inside it makes Next show one message and stay on the same page.
        Next(wizard);
        EXPECT_EQ(presenter_.last().text, LoadText(243));
        EXPECT_EQ(PageId(wizard), replication_cert_wizard::kCommonNamePage);
        Edit(wizard, NamePage::kCommonNameEdit)->setText("   ");
        // A name of blanks only disables Next instead of producing a message.
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled());
        Edit(wizard, NamePage::kCommonNameEdit)->setText("  replica.example.com ");
        Next(wizard);

        ASSERT_EQ(PageId(wizard), replication_cert_wizard::kDistinguishedNamePage);
        // The country list starts at row 0, so no country code is sent and the summary's country
        // is empty.
        EXPECT_EQ(wizard.CurrentPage()->Control<QComboBox>(DnPage::kCountryList)->currentIndex(), 0);
        // The last data page relabels Next as Create.
        EXPECT_EQ(wizard.ButtonText(platform::ID_WIZNEXT), "Cr&eate");
        Edit(wizard, DnPage::kOrganizationEdit)->setText(" Example Ltd ");
        Edit(wizard, DnPage::kCityEdit)->setText("Springfield");
        Picture(wizard, "replication_cert_wizard");
        Next(wizard);

        ASSERT_EQ(PageId(wizard), replication_cert_wizard::kSummaryPage);
        Picture(wizard, "replication_cert_wizard");
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(result, platform::IDOK);
    // The one message is the one from the refused name on the first page.
    EXPECT_EQ(presenter_.count(), 1u);

    ASSERT_TRUE(wizard.GetCreatedCertificate().has_value());
    EXPECT_EQ(Sent("CreateSelfSignedCertificate", "CommonName"), "replica.example.com");
    EXPECT_EQ(Sent("CreateSelfSignedCertificate", "Organization"), "Example Ltd");
    EXPECT_EQ(Sent("CreateSelfSignedCertificate", "CountryCode"), "");
    const std::vector<RemoteReplicationCertificate> stored = model_->ListCertificates();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, wizard.GetCreatedCertificate()->id);
    // The stored certificate has its private key and is good for both server and client
    // authentication.
    EXPECT_TRUE(stored[0].hasPrivateKey);
    const ReplicationCertificateFacts facts = ReadCertificateFacts(stored[0]);
    EXPECT_EQ(facts.issuedTo, "replica.example.com");
    EXPECT_EQ(facts.purposes, "Server Authentication, Client Authentication");

    const std::string& summary = wizard.GetSummaryText();
    // Summary fields are tab-aligned, separated by CRLF plus a blank line, and fields left unset
    // (such as the organizational unit) appear empty.
    EXPECT_TRUE(summary.starts_with("Common name:\t\treplica.example.com\r\n\r\nValid until:\t\t")) << summary;
    EXPECT_NE(summary.find("Organization:\t\tExample Ltd\r\n\r\nOrganizational unit:\t\t\r\n\r\nCity/locality:\t\t"
                           "Springfield\r\n"),
              std::string::npos)
        << summary;
    EXPECT_TRUE(summary.ends_with("Country/region:\t\t\r\n")) << summary;
}

TEST_F(ReplicationCertWizardTest, SendsTheChosenCountryCode) {
    CReplicationCertWizard wizard(*model_);
    Run(wizard, [&] {
        Edit(wizard, NamePage::kCommonNameEdit)->setText("replica");
        Next(wizard);
        // FindCountryRow gives the list row for a code, cast to the int that setCurrentIndex
        // takes.
        wizard.CurrentPage()->Control<QComboBox>(DnPage::kCountryList)->setCurrentIndex(
            static_cast<int>(FindCountryRow("NO")));
        Next(wizard);
        wizard.Press(platform::SheetButton::Finish);
    });
    EXPECT_EQ(Sent("CreateSelfSignedCertificate", "CountryCode"), "NO");
    // The summary names the country and shows its code in parentheses.
    EXPECT_TRUE(wizard.GetSummaryText().ends_with("Country/region:\t\tNorway (NO)\r\n")) << wizard.GetSummaryText();
}

} // namespace
} // namespace replication_test
