// Every path of the certificate wizard over the real provider, applied through the page: the
// web server then presents the new certificate to a TLS client.

#include "manager/certificates/authority_page.h"
#include "manager/certificates/certificate_open_page.h"
#include "manager/certificates/certificate_password_dlg.h"
#include "manager/certificates/certificate_wizard.h"
#include "manager/certificates/common_name_page.h"
#include "manager/certificates/distinguished_name_page.h"
#include "manager/certificates/import_confirmation_page.h"
#include "manager/certificates/request_content_page.h"
#include "manager/client/display_format.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "tests/manager/certificates/certificate_fixture.h"
#include "tests/support/acme_test_authority.h"
#include "tests/support/scoped_env.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <gmock/gmock.h>

namespace {

using namespace certificate_test;
using namespace certificate_wizard;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Page = CSSLCertificatePage;

// Each test drives one wizard command of the certificate page from inside the RunWizard callback.
// It then checks the page's pending change and, after Apply, what the HTTPS server actually
// presents to a TLS client.
class CertificateWizardTest : public CertificateTest {
protected:
    void SetUp() override {
        // The HTTPS server starts before the page opens, so ServedCertificate can query it both
        // before and after Apply.
        StartHttps();
        OpenPage();
        // The test files, such as cert_key.pem, secret.p12 and garbage.bin, are looked up by name
        // under the fixture's temporary folder.
        files_ = std::make_unique<CertificateFiles>(temp_.path() / "files");
    }

    /// Walks the common name and distinguished name pages with `names` and an organization.
    void FillNames(platform::Wizard& wizard, const std::string& names, const std::string& prefix) {
        // An ASSERT in this void helper returns only from FillNames, so the caller goes on and
        // fails at its own page check.
        ASSERT_EQ(PageId(wizard), kCommonNamePage);
        Picture(wizard, prefix + "_common_name.png");
        // The names are a comma-separated list. Callers may pass spaces and empty entries to show
        // that they are trimmed and dropped.
        Control<QLineEdit>(wizard, CCommonNamePage::kNamesEdit)->setText(QString::fromStdString(names));
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kDistinguishedNamePage);
        // The surrounding spaces are there to show trimming: the summary and the served subject
        // both expect "Example Org".
        Control<QLineEdit>(wizard, CDistinguishedNamePage::kOrganizationEdit)->setText(QStringLiteral(" Example Org "));
        Control<QLineEdit>(wizard, CDistinguishedNamePage::kCityEdit)->setText(QStringLiteral("Kreuzberg"));
        // The country is picked by display name. The summary and confirmation show it as "Germany
        // (DE)", and the served subject shows it as C = DE.
        Control<QComboBox>(wizard, CDistinguishedNamePage::kCountryList)->setCurrentText(QStringLiteral("Germany"));
        // FillNames leaves the wizard on the distinguished name page, so the caller presses Next.
        Picture(wizard, prefix + "_distinguished_name.png");
    }

    /// Mode 4 with `file`; answers the password prompts with `passwords` (in order).
    void Import(const std::string& file, std::vector<std::string> passwords = {}) {
        // Password handlers are queued before Next is pressed because the prompts open modally
        // during Next.
        RunWizard(Page::kImportCommand, [&](platform::Wizard& wizard) {
            for (std::size_t i = 0; i < passwords.size(); ++i) {
                // retry is false only for the first prompt. With {"wrong", "secret"}, the first
                // dialog must hide the incorrect-password line and the second must show it.
                modal_.Then([this, password = passwords[i], retry = i > 0](QWidget& window) {
                    auto& dialog = dynamic_cast<CCertificatePasswordDlg&>(window);
                    EXPECT_EQ(dialog.Control<QWidget>(CCertificatePasswordDlg::kIncorrectLine)->isVisibleTo(&dialog), retry);
                    if (!retry) Picture(dialog, "certificate_password_dialog.png");
                    dialog.Control<QLineEdit>(CCertificatePasswordDlg::kPasswordEdit)->setText(QString::fromStdString(password));
                    dialog.PressButton(platform::IDOK);
                    return dialog.result();
                });
            }
            // Import is the first page of this wizard, so the file is typed directly without any
            // Next beforehand.
            Control<QLineEdit>(wizard, CCertificateImportPage::kFileEdit)->setText(QString::fromStdString(files_->Path(file)));
            Picture(wizard, "certificate_wizard_file_to_import.png");
            Next(wizard);
            // If the wizard stays on the file page, the printed messages explain why.
            ASSERT_EQ(PageId(wizard), kImportConfirmationPage) << testing::PrintToString(Messages());
            Picture(wizard, "certificate_wizard_import_confirmation.png");
            Finish(wizard);
        });
    }

    // Created in SetUp, after the page is open.
    std::unique_ptr<CertificateFiles> files_;
};

TEST_F(CertificateWizardTest, SelfSignedCertificateIsServedAfterApply) {
    const int result = RunWizard(Page::kSelfSignedCommand, [&](platform::Wizard& wizard) {
        // The title confirms that the self-signed command opened the matching wizard.
        EXPECT_EQ(wizard.windowTitle(), "Create Self-Signed Certificate");
        // The current certificate's names, then the server's name.
        EXPECT_EQ(Control<QLineEdit>(wizard, CCommonNamePage::kNamesEdit)->text(),
                  "first.example.test, server.example.test");
        // The names page is the first page here, so Back is disabled.
        EXPECT_FALSE(wizard.Button(platform::ID_WIZBACK)->isEnabled());
        // " , " holds only separators, which leaves no name.
        Control<QLineEdit>(wizard, CCommonNamePage::kNamesEdit)->setText(QStringLiteral(" , "));
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled()) << "no name, no Next";
        // After trimming and dropping empty entries, this list becomes the two names
        // "new.example.test, alias.example.test" checked in the summary.
        FillNames(wizard, " new.example.test , ,alias.example.test", "certificate_wizard_self_signed");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kSummaryPage);
        Picture(wizard, "certificate_wizard_self_signed_summary.png");
        const std::string summary = dynamic_cast<platform::SummaryPage*>(wizard.CurrentPage())->Box()->SummaryText();
        // For a self-signed certificate, the summary follows the names with a validity date.
        EXPECT_THAT(summary, HasSubstr("Common name:\tnew.example.test, alias.example.test\r\n\r\nValid until:\t"));
        EXPECT_THAT(summary, HasSubstr("Organization:\tExample Org\r\n"));
        EXPECT_THAT(summary, HasSubstr("City/locality:\tKreuzberg\r\n"));
        EXPECT_THAT(summary, HasSubstr("Country/region:\tGermany (DE)"));
        Finish(wizard);
    });
    // Finishing the wizard gives IDOK.
    EXPECT_EQ(result, platform::IDOK);
    // Finish only stages the certificate as ImportText. The page already reports the new first
    // name as issuedTo and counts as modified.
    EXPECT_EQ(page_->GetPendingChange(), Page::PendingChange::ImportText);
    EXPECT_TRUE(page_->IsModified());
    EXPECT_EQ(page_->GetCertificateInfo().issuedTo, "new.example.test");
    // Before Apply, the server still presents the old certificate when asked for
    // first.example.test.
    EXPECT_THAT(ServedCertificate("first.example.test"), HasSubstr("first.example.test")) << "nothing before Apply";

    // Apply returns 0, restarts the server exactly once, and clears both the pending change and
    // the modified flag.
    EXPECT_EQ(page_->Apply(), 0);
    EXPECT_EQ(sheet_->restarts, 1);
    EXPECT_FALSE(page_->IsModified());
    EXPECT_EQ(page_->GetPendingChange(), Page::PendingChange::None);
    const std::string served = ServedCertificate("new.example.test");
    // The presented subject carries every field set in FillNames, including the trimmed
    // organization.
    EXPECT_THAT(served, HasSubstr("subject=C = DE, L = Kreuzberg, O = Example Org, CN = new.example.test"));
    EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(CertificateWizardTest, RequestIsSavedCopiedAndCompletedWithTheAuthorityAnswer) {
    // The save dialog is given a drive path. ToLocalPath maps C:\requests\server.req through the
    // current drive map so the test can create the folder and read the file.
    const auto requestPath = platform::ToLocalPath(platform::CurrentDriveMap(), "C:\\requests\\server.req");
    ASSERT_TRUE(requestPath);
    // The folder must exist before the file dialog selects a file in it.
    std::filesystem::create_directories(requestPath->parent_path());
    std::string shown;
    RunWizard(Page::kRequestCommand, [&](platform::Wizard& wizard) {
        // The name list mixes a DNS name with an IP address.
        FillNames(wizard, "request.example.test, 127.0.0.1", "certificate_wizard_request");
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kRequestContentPage);
        Picture(wizard, "certificate_wizard_request_content.png");
        // Copy puts the request on the clipboard with CRLF line ends, while the box shows the same
        // text without carriage returns.
        Control<QPushButton>(wizard, CRequestContentPage::kCopyButton)->click();
        shown = QApplication::clipboard()->text().toStdString();
        EXPECT_EQ(Control<QPlainTextEdit>(wizard, CRequestContentPage::kRequestBox)->toPlainText(),
                  QString::fromStdString(shown).remove(QLatin1Char('\r')));
        // The handler is queued before Save is clicked because the file dialog opens modally
        // during the click.
        modal_.Then([&](QWidget& window) {
            auto& picker = dynamic_cast<QFileDialog&>(window);
            picker.selectFile(QString::fromStdString(requestPath->string()));
            static_cast<QDialog&>(picker).accept();
            return picker.result();
        });
        Control<QPushButton>(wizard, CRequestContentPage::kSaveButton)->click();
        Finish(wizard);
    });
    EXPECT_THAT(shown, HasSubstr("-----BEGIN CERTIFICATE REQUEST-----\r\n"));
    // The saved file equals the clipboard text exactly, CRLF line ends included.
    EXPECT_EQ(ReadAll(*requestPath), shown) << "saved byte for byte";
    // Making a request leaves the page untouched: nothing is staged and nothing is modified.
    EXPECT_EQ(page_->GetPendingChange(), Page::PendingChange::None);
    EXPECT_FALSE(page_->IsModified());

    // A certificate that is not the answer to the request: the key is not on the server.
    RunWizard(Page::kCompleteCommand, [&](platform::Wizard& wizard) {
        // The text radio switches the page from a file name to pasted content.
        Control<QRadioButton>(wizard, CCertificateOpenPage::kTextRadio)->click();
        Control<QPlainTextEdit>(wizard, CCertificateOpenPage::kTextEdit)->setPlainText(
            QString::fromStdString(files_->Read("other.pem")));
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kImportConfirmationPage);
        // The status line shows loaded text 136, and Finish stays disabled, so nothing can be
        // staged.
        EXPECT_EQ(Control<QWidget>(wizard, CImportConfirmationPage::kStatusLine)->property("text").toString().toStdString(),
                  LoadText(136));
        EXPECT_FALSE(wizard.Button(platform::ID_WIZFINISH)->isEnabled());
    });
    // This wizard closed without finishing, so the page still has no pending change.
    EXPECT_EQ(page_->GetPendingChange(), Page::PendingChange::None);

    // The test authority signs the request exactly as saved, and its answer file is then opened by
    // path.
    const TestAuthority authority(temp_.path() / "authority");
    authority.Sign(ReadAll(*requestPath));
    RunWizard(Page::kCompleteCommand, [&](platform::Wizard& wizard) {
        EXPECT_EQ(wizard.windowTitle(), "Complete Certificate Request");
        Picture(wizard, "certificate_wizard_authority_response.png");
        // Next stays disabled until a file is named.
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled());
        Control<QLineEdit>(wizard, CCertificateOpenPage::kFileEdit)->setText(QString::fromStdString(authority.AnswerPath()));
        Next(wizard);
        ASSERT_EQ(PageId(wizard), kImportConfirmationPage);
        Picture(wizard, "certificate_wizard_complete_confirmation.png");
        // The confirmation shows values from the request: its first name as the common name and
        // the chosen country.
        EXPECT_EQ(Control<QLineEdit>(wizard, CImportConfirmationPage::kCommonName)->text(), "request.example.test");
        EXPECT_EQ(Control<QLineEdit>(wizard, CImportConfirmationPage::kCountry)->text(), "Germany (DE)");
        EXPECT_TRUE(wizard.Button(platform::ID_WIZFINISH)->isEnabled());
        Finish(wizard);
    });
    // A completed request is staged as ImportText, the same as a self-signed certificate.
    EXPECT_EQ(page_->GetPendingChange(), Page::PendingChange::ImportText);
    EXPECT_EQ(page_->Apply(), 0);
    const std::string served = ServedCertificate("request.example.test");
    EXPECT_THAT(served, HasSubstr("subject=C = DE, L = Kreuzberg, O = Example Org, CN = request.example.test"));
    // The served certificate is issued by the test authority, not self-signed.
    EXPECT_THAT(served, HasSubstr("issuer=CN = Test Issuing CA"));
    EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(CertificateWizardTest, CertificateWithKeyIsImportedFromPem) {
    // This PEM holds both the certificate and its key, so no password prompt opens and no
    // passwords are passed.
    Import("cert_key.pem");
    EXPECT_EQ(page_->GetPendingChange(), Page::PendingChange::ImportText);
    EXPECT_EQ(page_->Apply(), 0);
    EXPECT_THAT(ServedCertificate("www.example.test"), HasSubstr("O = Example Org, OU = Web Team"));
    EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(CertificateWizardTest, CertificateWithKeyIsImportedFromProtectedContainer) {
    // The first password is wrong and the second is right, so two prompts open, and the second
    // shows the incorrect-password line.
    Import("secret.p12", {"wrong", "secret"});
    // A pending count of zero means both queued handlers were used.
    EXPECT_EQ(modal_.pending(), 0u) << "two password prompts";
    EXPECT_EQ(page_->Apply(), 0);
    EXPECT_THAT(ServedCertificate("www.example.test"), HasSubstr("CN = www.example.test"));
}

TEST_F(CertificateWizardTest, ImportRefusesWhatCannotBeInstalled) {
    const auto refused = [&](const std::string& file, bool cancelPrompt = false) {
        // The presenter is cleared first, so Messages returns only the texts caused by this file.
        presenter_.clear();
        RunWizard(Page::kImportCommand, [&](platform::Wizard& wizard) {
            // Cancel answers the password prompt that opens during Next.
            if (cancelPrompt) modal_.ThenPress(platform::IDCANCEL);
            Control<QLineEdit>(wizard, CCertificateImportPage::kFileEdit)->setText(QString::fromStdString(files_->Path(file)));
            Next(wizard);
            // Every refused file leaves the wizard on the file page.
            EXPECT_EQ(PageId(wizard), kFileToImportPage) << file;
        });
        return Messages();
    };
    // A lone DER certificate gets text 158, while unreadable and empty files share text 152.
    EXPECT_THAT(refused("cert.der"), ElementsAre(LoadText(158)));
    EXPECT_THAT(refused("garbage.bin"), ElementsAre(LoadText(152)));
    EXPECT_THAT(refused("empty.txt"), ElementsAre(LoadText(152)));

    // A cancelled password prompt keeps the wizard on its page without a word.
    EXPECT_THAT(refused("secret.p12", true), IsEmpty());
    // The queued cancel was used, which shows that the prompt did open.
    EXPECT_EQ(modal_.pending(), 0u);

    // A key that is not the certificate's: the server says so and Finish is not offered.
    RunWizard(Page::kImportCommand, [&](platform::Wizard& wizard) {
        Control<QLineEdit>(wizard, CCertificateImportPage::kFileEdit)
            ->setText(QString::fromStdString(files_->Path("cert_wrong_key.pem")));
        Next(wizard);
        // Unlike the refused files, this one reaches confirmation. The mismatch appears as loaded
        // text 137 on the status line.
        ASSERT_EQ(PageId(wizard), kImportConfirmationPage);
        EXPECT_EQ(Control<QWidget>(wizard, CImportConfirmationPage::kStatusLine)->property("text").toString().toStdString(),
                  LoadText(137));
        EXPECT_FALSE(wizard.Button(platform::ID_WIZFINISH)->isEnabled());
    });
    // The wizard closed without Finish, so nothing is staged and the page is not modified.
    EXPECT_EQ(page_->GetPendingChange(), Page::PendingChange::None);
    EXPECT_FALSE(page_->IsModified());
}

TEST_F(CertificateWizardTest, AuthorityPageListsTheServersAcmeDirectories) {
    RunWizard(Page::kAuthorityCommand, [&](platform::Wizard& wizard) {
        EXPECT_EQ(wizard.windowTitle(), "Obtain Certificate from ACME Authority");
        ASSERT_EQ(PageId(wizard), kAuthorityPage);
        Picture(wizard, "certificate_wizard_authority.png");
        auto* list = Control<QTreeWidget>(wizard, CAuthorityPage::kAuthorityList);
        // The list must hold at least two directories.
        EXPECT_GE(list->topLevelItemCount(), 2) << "the public authority and its staging directory";
        // Exactly one entry is preselected, which is why Next starts enabled.
        ASSERT_EQ(list->selectedItems().size(), 1) << "the default authority";
        EXPECT_TRUE(wizard.Button(platform::ID_WIZNEXT)->isEnabled());
        // Clearing the selection disables Next. Selecting the first item again lets the wizard
        // move on.
        list->clearSelection();
        EXPECT_FALSE(wizard.Button(platform::ID_WIZNEXT)->isEnabled());
        list->topLevelItem(0)->setSelected(true);
        Next(wizard);
        // The authority page comes before the names page, so here Back is enabled on the names
        // page, unlike in the self-signed wizard.
        EXPECT_EQ(PageId(wizard), kCommonNamePage);
        EXPECT_TRUE(wizard.Button(platform::ID_WIZBACK)->isEnabled());
    });
}

TEST_F(CertificateWizardTest, CertificateFromAnAcmeAuthorityIsServedAfterApply) {
    testing_support::AcmeTestAuthority authority(temp_.path() / "acme");
    REQUIRE_ACME_TEST_AUTHORITY(authority);
    // The variable names the test authority's client program for as long as the client object
    // exists.
    testing_support::ScopedEnv client("TESSARO_ACME_CLIENT", authority.ClientProgram().string());
    // The test then expects the new "Local" entry to be the single selected one.
    model_->AddAcmeDirectory("Local", authority.DirectoryUrl(), "local test authority", true);

    RunWizard(Page::kAuthorityCommand, [&](platform::Wizard& wizard) {
        auto* list = Control<QTreeWidget>(wizard, CAuthorityPage::kAuthorityList);
        ASSERT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->selectedItems().front()->text(0), "Local");
        Next(wizard);
        FillNames(wizard, "acme.example.test", "certificate_wizard_authority");
        Next(wizard);
        // On failure, both the wizard's messages and the authority's log are printed.
        ASSERT_EQ(PageId(wizard), kSummaryPage) << testing::PrintToString(Messages()) << authority.Log();
        Picture(wizard, "certificate_wizard_authority_summary.png");
        const std::string summary = dynamic_cast<platform::SummaryPage*>(wizard.CurrentPage())->Box()->SummaryText();
        // For an obtained certificate, the summary shows the issuer after the names instead of a
        // validity date.
        EXPECT_THAT(summary, HasSubstr("Common name:\tacme.example.test\r\n\r\nIssued by:\t"));
        EXPECT_THAT(summary, HasSubstr("Pebble"));
        Finish(wizard);
    });
    // An obtained certificate is staged as ImportObtainedText, unlike the ImportText used on the
    // other paths.
    EXPECT_EQ(page_->GetPendingChange(), Page::PendingChange::ImportObtainedText);
    EXPECT_EQ(page_->Apply(), 0);
    const std::string served = ServedCertificate("acme.example.test");
    EXPECT_THAT(served, HasSubstr("CN = acme.example.test"));
    // The issuer text from the test authority also appears in the certificate the server presents.
    EXPECT_THAT(served, HasSubstr("Pebble"));
}

} // namespace
