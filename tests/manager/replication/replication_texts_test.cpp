/*
 * Checks the plain text builders behind the replication certificate UI by calling them directly
 * and comparing exact strings: the expiry warning chosen from the time left, the multi-line
 * certificate description for each lookup state, and the country line of the certificate summary.
 * Any change to wording, tabs or \r\n line endings fails here.
 */
#include "manager/replication/replication_cert_wizard.h"
#include "manager/replication/replication_certificate_facts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono;
using Level = ExpiryWarning::Level;

// The rows pin the boundaries. A negative remainder gives Error, anything from zero to just under
// 30 days gives Warning, and 30 days or more gives no level and no text. The expected texts show
// the day count rounded down: 29 days 23 hours reads as 29 days, and 24 hours reads as 1.
TEST(ReplicationTexts, ExpiryWarningByRemainingTime) {
    struct Case {
        seconds remaining;
        Level level;
        std::string text;
    };
    const Case cases[] = {
        {-seconds(1), Level::Error, "Replication certificate is expired. <a>Learn more...</a>"},
        {seconds(0), Level::Warning, "Replication certificate expires today. <a>Learn more...</a>"},
        {hours(5), Level::Warning, "Replication certificate expires today. <a>Learn more...</a>"},
        {hours(24), Level::Warning, "Replication certificate expires in 1 days. <a>Learn more...</a>"},
        {days(29) + hours(23), Level::Warning, "Replication certificate expires in 29 days. <a>Learn more...</a>"},
        {days(30), Level::None, ""},
        {days(400), Level::None, ""},
    };
    for (const Case& c : cases) {
        const ExpiryWarning warning = ExpiryWarningFor(c.remaining);
        // The remaining seconds are streamed into the failure message so a failing row can be
        // identified.
        EXPECT_EQ(warning.level, c.level) << c.remaining.count();
        EXPECT_EQ(warning.text, c.text) << c.remaining.count();
    }
}

TEST(ReplicationTexts, CertificateDescriptionByState) {
    ReplicationCertificateFacts facts;
    facts.issuedTo = "to.example.com";
    facts.issuedBy = "by.example.com";
    facts.expiresText = "01/02/2030";
    const std::vector<std::uint8_t> id = {0xAB, 0x01};
    // With state None every field is blank even though facts is filled in. Error replaces the
    // three facts with <error> but still prints the thumbprint from id as lowercase hex, so 0xAB,
    // 0x01 becomes ab01.
    EXPECT_EQ(CertificateDescription(CertificateState::None, facts, {}),
              " Issued To:\t \r\n Issued By:\t \r\n Expires On:\t \r\n Thumbprint:\t \r\n");
    EXPECT_EQ(CertificateDescription(CertificateState::Found, facts, id),
              " Issued To:\t to.example.com\r\n Issued By:\t by.example.com\r\n Expires On:\t 01/02/2030\r\n"
              " Thumbprint:\t ab01\r\n");
    EXPECT_EQ(CertificateDescription(CertificateState::Error, facts, id),
              " Issued To:\t <error>\r\n Issued By:\t <error>\r\n Expires On:\t <error>\r\n Thumbprint:\t ab01\r\n");
}

TEST(ReplicationTexts, SummaryShowsTheCountryOnlyWhenChosen) {
    const std::string withCountry = ReplicationCertificateSummary("cn", 0, "Org", "Unit", "City", "State", "DE");
    EXPECT_NE(withCountry.find("Country/region:\t\tGermany (DE)\r\n"), std::string::npos) << withCountry;
    // A NaN validity time is expected to read Invalid DateTime. An empty country leaves the last
    // line with nothing after its two tabs.
    const std::string without = ReplicationCertificateSummary("cn", std::nan(""), "", "", "", "", "");
    EXPECT_NE(without.find("Valid until:\t\tInvalid DateTime\r\n"), std::string::npos) << without;
    EXPECT_TRUE(without.ends_with("Country/region:\t\t\r\n")) << without;
}

} // namespace
