// The certificate page over the real provider: what it shows, its menu, the pending change a
// wizard leaves and how Apply installs it; the authority path's failure box.

#include "manager/certificates/authority_page.h"
#include "manager/certificates/certificate_view_dlg.h"
#include "manager/certificates/certificate_wizard.h"
#include "manager/certificates/common_name_page.h"
#include "manager/client/display_format.h"
#include "tests/manager/certificates/certificate_fixture.h"
#include "tests/support/wmi_interposer.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gmock/gmock.h>

namespace {

using namespace certificate_test;
using namespace certificate_wizard;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Page = CSSLCertificatePage;

class CertificatePageTest : public CertificateTest {
protected:
    void SetUp() override {
        RemoteCertificateSubject subject;
        subject.commonName = "installed.example.test";
        subject.additionalNames = {"alias.example.test", "installed.example.test"};
        subject.organization = "Installed Org";
        subject.validityDays = 10;
        model_->CreateSelfSignedCertificate(subject);
        files_ = std::make_unique<CertificateFiles>(temp_.path() / "files");
    }

    QString Text(int id) const {
        if (auto* edit = window_->findChild<QLineEdit*>(QString::number(id))) return edit->text();
        return window_->findChild<QPlainTextEdit*>(QString::number(id))->toPlainText().remove(QChar(0x200B));
    }
    QWidget* Item(int id) const { return window_->findChild<QWidget*>(QString::number(id)); }

    std::unique_ptr<CertificateFiles> files_;
};

TEST_F(CertificatePageTest, ShowsTheInstalledCertificate) {
    sheet_->secure = false;
    Page& page = OpenPage();
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(Text(Page::kIssuedTo), "installed.example.test");
    EXPECT_EQ(Text(Page::kIssuedBy), "installed.example.test");
    const RemoteCertificateInfo record = *model_->GetCertificateInformation();
    EXPECT_EQ(Text(Page::kValidFrom).toStdString(), OleDateText(record.validFrom));
    EXPECT_EQ(Text(Page::kValidTo).toStdString(), OleDateText(record.validTo));

    WriteAll(temp_.path() / "installed.pem", record.base64Certificate);
    const std::string fingerprint = Shell("openssl x509 -noout -fingerprint -sha1 -in '" +
                                          (temp_.path() / "installed.pem").string() + "'");
    EXPECT_EQ("sha1 Fingerprint=" + Text(Page::kThumbprint).toStdString() + "\n", fingerprint);
    EXPECT_TRUE(Item(Page::kViewButton)->isEnabled());
    EXPECT_TRUE(Item(Page::kNotUsedWarning)->isVisibleTo(window_.get())) << "no secure connection";
    Picture(*window_, "certificate_page_insecure.png");

    modal_.Then([&](QWidget& window) {
        auto& dialog = dynamic_cast<CCertificateViewDlg&>(window);
        const std::string details =
            dialog.Control<QPlainTextEdit>(CCertificateViewDlg::kDetails)->toPlainText().toStdString();
        EXPECT_THAT(details, HasSubstr("Issued to:\tinstalled.example.test"));
        EXPECT_THAT(details, HasSubstr("Thumbprint:\t" + Text(Page::kThumbprint).toStdString()));
        EXPECT_THAT(details, HasSubstr("Alternative names:\tinstalled.example.test, alias.example.test"));
        Picture(dialog, "certificate_view_dialog.png");
        return platform::IDOK;
    });
    static_cast<QPushButton*>(Item(Page::kViewButton))->click();
    EXPECT_EQ(modal_.pending(), 0u);

    sheet_->secure = true;
    page.OnActivate();
    EXPECT_FALSE(Item(Page::kNotUsedWarning)->isVisibleTo(window_.get()));
    Picture(*window_, "certificate_page.png");

    // The common name page starts from the names shown, each once, the issued-to name first.
    EXPECT_THAT(InitialCertificateNames(page.GetCertificateInfo(), "server.example.test"),
                ElementsAre("installed.example.test", "alias.example.test", "server.example.test"));
}

TEST_F(CertificatePageTest, ChangeButtonOffersTheWizardsInMenuOrder) {
    OpenPage();
    std::vector<std::string> entries;
    modal_.Then([&](QWidget& window) {
        for (QAction* action : dynamic_cast<QMenu&>(window).actions())
            entries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        return 0;
    });
    static_cast<QPushButton*>(Item(Page::kChangeButton))->click();
    EXPECT_THAT(entries, ElementsAre("&Import certificate with private key...", "-", "Prepare certificate &request...",
                                     "&Complete certificate request...", "-",
                                     "Obtain certificate from &ACME authority...", "-",
                                     "Create &self-signed certificate..."));
    EXPECT_EQ(modal_.unexpected(), 0u) << "dismissing the menu runs no wizard";
}

TEST_F(CertificatePageTest, ApplyInstallsTheLatestPendingChangeWithoutRestartingAStoppedServer) {
    Page& page = OpenPage();
    int changes = 0;
    page.SetModificationListener([&] { ++changes; });

    RemoteCertificateSubject subject;
    subject.commonName = "replaced.example.test";
    subject.validityDays = 3650;
    page.CreateSelfSigned(subject);
    EXPECT_EQ(page.GetPendingChange(), Page::PendingChange::ImportText);
    page.SetCertificateText(files_->Read("cert_key.pem"));
    EXPECT_EQ(page.GetPendingChange(), Page::PendingChange::ImportText);
    EXPECT_EQ(Text(Page::kIssuedTo), "www.example.test");
    EXPECT_EQ(changes, 1) << "the sheet hears of the change once";
    EXPECT_EQ(model_->GetCertificateInformation()->issuedTo, "installed.example.test") << "nothing before Apply";

    EXPECT_EQ(page.Apply(), 0);
    EXPECT_EQ(sheet_->restarts, 0);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(page.GetPendingChange(), Page::PendingChange::None);
    EXPECT_EQ(model_->GetCertificateInformation()->issuedTo, "www.example.test");
    EXPECT_EQ(page.Apply(), 0) << "nothing left to apply";
    EXPECT_THAT(Messages(), IsEmpty());
}

/// A connection to the same provider that reports an older server version.
class OlderServer final : public testing_support::ForwardingServices {
public:
    using ForwardingServices::ForwardingServices;
    Object GetInstance(std::string_view path) override { return GetInstanceReportingVersion(path, "3.7.0"); }
};

TEST_F(CertificatePageTest, SelfSignedOnAnOlderServerIsAPreviewUntilApply) {
    testing_support::InterposingLocator older(*locator_, [](std::shared_ptr<platform::wmi::Services> inner) {
        return std::make_shared<OlderServer>(std::move(inner));
    });
    platform::wmi::SetLocator(&older);
    model_ = std::make_unique<CModel>();
    sheet_ = std::make_unique<TestSheet>(*model_);
    ASSERT_FALSE(model_->IsFeatureSupported(ServerFeature::CertificateValidityDays));
    Page& page = OpenPage();

    RemoteCertificateSubject subject;
    subject.commonName = "preview.example.test";
    subject.additionalNames = {"other.example.test"};
    subject.validityDays = 3650;
    page.CreateSelfSigned(subject);
    EXPECT_EQ(page.GetPendingChange(), Page::PendingChange::CreateSelfSigned);
    EXPECT_EQ(Text(Page::kIssuedTo), "preview.example.test");
    EXPECT_EQ(Text(Page::kThumbprint), "");
    EXPECT_FALSE(Item(Page::kViewButton)->isEnabled());
    EXPECT_THAT(page.GetCertificateInfo().alternativeNames, ElementsAre("other.example.test", "preview.example.test"));
    EXPECT_EQ(model_->GetCertificateInformation()->issuedTo, "installed.example.test");

    EXPECT_EQ(page.Apply(), 0);
    EXPECT_EQ(model_->GetCertificateInformation()->issuedTo, "preview.example.test");
    EXPECT_NE(Text(Page::kThumbprint), "");
    EXPECT_TRUE(Item(Page::kViewButton)->isEnabled());
    page_.reset();
    model_.reset();
    platform::wmi::SetLocator(locator_.get());
}

TEST_F(CertificatePageTest, RefusedApplyKeepsThePendingChange) {
    Page& page = OpenPage();
    page.SetCertificateText(files_->Read("cert_wrong_key.pem"));
    EXPECT_EQ(page.Apply(), CTreePropertyPage::kApplyFailed);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(page.IsModified());
    EXPECT_EQ(page.GetPendingChange(), Page::PendingChange::ImportText);
    EXPECT_EQ(model_->GetCertificateInformation()->issuedTo, "installed.example.test");
    EXPECT_THROW(page.SetCertificateText("no certificate"), Exception);
    EXPECT_EQ(Text(Page::kIssuedTo), "www.example.test") << "a refused text changes nothing";
}

/// A host whose authority holds every order for approval.
class ApprovalAuthorityHost final : public IcSSLWizardHost {
public:
    std::string GetServerName() override { return "server.example.test"; }
    CertificateInfo GetCertificateInfo() override { return {}; }
    void SetCertificateText(const std::string&) override { ++changes; }
    std::uint32_t ValidateCertificate(const std::string&) override { return 0; }
    void CreateSelfSigned(const RemoteCertificateSubject&) override { ++changes; }
    std::string CreateRequest(const RemoteCertificateSubject&) override { return {}; }
    std::vector<RemoteAcmeDirectory> ListAuthorities() override { return authorities; }
    void ObtainFromAuthority(const RemoteCertificateSubject& subject, const std::string& authority) override {
        asked = subject.commonName + "@" + authority;
        throw SubmitCertRequestException(kAcmeDispositionUnderSubmission, "", "https://acme.test/order/7", 0, "");
    }

    std::vector<RemoteAcmeDirectory> authorities;
    std::string asked;
    int changes = 0;
};

TEST_F(CertificatePageTest, AuthorityHoldingTheOrderKeepsTheWizardOnItsPage) {
    ApprovalAuthorityHost host;
    host.authorities = {{"First", "https://one.test/dir", "one.test", "", false, true},
                        {"Second", "https://two.test/dir", "two.test", "Default one", true, false}};
    CCertificateWizard wizard(host, kAuthorityMode);
    modal_.Then([&](QWidget&) {
        auto* list = wizard.CurrentPage()->Control<QTreeWidget>(CAuthorityPage::kAuthorityList);
        EXPECT_EQ(list->selectedItems().front()->text(0), "Second");
        wizard.Press(platform::SheetButton::Next);
        wizard.CurrentPage()->Control<QLineEdit>(CCommonNamePage::kNamesEdit)->setText("held.example.test");
        wizard.Press(platform::SheetButton::Next);
        wizard.Press(platform::SheetButton::Next);
        EXPECT_EQ(wizard.CurrentPage()->Id(), kDistinguishedNamePage);
        return wizard.result();
    });
    wizard.DoModal(nullptr);
    EXPECT_EQ(host.asked, "held.example.test@Second");
    EXPECT_EQ(host.changes, 0);
    ASSERT_EQ(presenter_.count(), 1u);
    const platform::TaskDialogSpec box = presenter_.last().taskDialog;
    EXPECT_EQ(box.mainInstruction, "Cannot obtain the certificate from the ACME authority");
    EXPECT_EQ(box.content, LoadText(254) + "\r\n\r\nCertificate Request ID: https://acme.test/order/7");
    EXPECT_EQ(box.mainIcon, platform::DialogIcon::Error);

    ApprovalAuthorityHost empty;
    CCertificateWizard none(empty, kAuthorityMode);
    modal_.Then([&](QWidget&) {
        auto* list = none.CurrentPage()->Control<QTreeWidget>(CAuthorityPage::kAuthorityList);
        EXPECT_EQ(list->topLevelItem(0)->text(0), "No certification authorities found.");
        list->topLevelItem(0)->setSelected(true);
        EXPECT_FALSE(none.Button(platform::ID_WIZNEXT)->isEnabled());
        Picture(none, "certificate_wizard_authority_empty.png");
        return none.result();
    });
    none.DoModal(nullptr);
}

} // namespace
