/*
 * Exercises the server's Network, Authentication and Web Interface pages, together with the IP
 * address and TLS level dialogs, over the fixture's model and its recording connection. Each page
 * test opens its page and then clears the presenter and the recorded calls, so the assertions see
 * only what the page itself does. Dialogs that a page opens are handled by a ModalInterceptor,
 * which fills them in, presses OK and returns their result. Outcomes are read from the Apply
 * return value, the recorded method names, the settings read back through the model and the
 * restarts the sheet records.
 */
#include "manager/client/error_presentation.h"
#include "manager/repository/customize_repo_url_dlg.h"
#include "manager/server/edit_ip_dlg.h"
#include "manager/server/server_authentication_page.h"
#include "manager/server/server_network_page.h"
#include "manager/server/ssl_compatibility_level_dlg.h"
#include "manager/server/web_interface_page.h"
#include "platform/base/string_table.h"
#include "platform/ui/link_control.h"
#include "tests/manager/server/server_pages_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

using namespace server_pages_test;
using Network = CServerNetworkPage;
using Auth = CServerAuthenticationPage;

namespace {

// Adds the ability to drop recorded calls to the server-pages fixture.
class PagesTest : public ServerPagesTest {
protected:
    /// Drops the calls recorded so far: the test's own preparation is not the page's doing.
    void ForgetCalls() {
        // The connection's mutex guards its call list, so the list is cleared under the same lock.
        std::lock_guard lock(connection_.mutex);
        connection_.calls.clear();
    }
};

class NetworkPageTest : public PagesTest {
protected:
    // The page is built over the fixture's model and sheet; messages and calls from loading are
    // dropped after Open, so they are not taken for the page's own doing.
    Network& OpenNetwork() {
        page_ = std::make_unique<Network>(*model_, sheet_);
        Open(*page_);
        presenter_.clear();
        ForgetCalls();
        return *page_;
    }
    template <class T = QWidget>
    T* Get(int id) const {
        return page_->Control<T>(id);
    }
    // Visibility is judged relative to the page's window, so it works without the window being
    // shown.
    bool Shown(int id) const { return Get(id)->isVisibleTo(page_->Window()); }
    std::vector<std::string> Addresses() const {
        std::vector<std::string> items;
        auto* list = Get<QListWidget>(Network::kAddressList);
        for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
        return items;
    }
    /// Adds `address` through the Add dialog, typed with blanks around it.
    void AddAddress(const std::string& address) {
        platform::ModalInterceptor modal;
        modal.Then([&](QWidget& window) {
            auto& dialog = dynamic_cast<CEditIPDlg&>(window);
            dialog.Control<QComboBox>(CEditIPDlg::kAddressCombo)->setEditText(QString::fromStdString(" " + address + " "));
            dialog.PressButton(platform::IDOK);
            return dialog.result();
        });
        // ASSERT inside a void helper only returns from the helper; the test goes on.
        ASSERT_TRUE(page_->Window()->PressButton(Network::kAddButton));
    }

    /// HTTPS on `port`, with a self-signed certificate the server needs for it.
    void UseHttps(std::uint32_t port) {
        RemoteCertificateSubject subject;
        subject.commonName = "localhost";
        subject.validityDays = 30;
        // The certificate is created before HTTPS is switched on, because the server needs one for
        // it.
        model_->CreateSelfSignedCertificate(subject);
        model_->SetNetworkOptions(true, port, false, {}, false);
    }

    std::unique_ptr<Network> page_;
};

TEST(NetworkPageRules, UrlPortAndNameRules) {
    const struct {
        bool secure;
        const char* port;
        const char* prefix;
        const char* url;
    } urls[] = {
        {false, "80", "/svn", "http://srv/svn/"},
        {false, "8080", "", "http://srv:8080/"},
        {true, "443", "/svn", "https://srv/svn/"},
        {true, "8443", "/svn", "https://srv:8443/svn/"},
        {true, "80", "", "https://srv:80/"},
        {false, "81abc", "/r", "http://srv:81/r/"},
        {false, "", "", "http://srv:0/"},
    };
    // The default port is omitted only when it matches the scheme (80 for http, 443 for https), so
    // https on 80 keeps ":80". The port is read from its leading digits ("81abc" gives 81, empty
    // gives 0), and the prefix always ends in "/".
    for (const auto& c : urls) EXPECT_EQ(Network::ComposeUrl(c.secure, "srv", c.port, c.prefix), c.url) << c.port;
    EXPECT_EQ(Network::LeadingPort("8443 "), 8443u);
    EXPECT_EQ(Network::LeadingPort("x80"), 0u);
    // An oversized number saturates at 0xFFFFFFFF instead of wrapping around.
    EXPECT_EQ(Network::LeadingPort("99999999999999999999"), 0xFFFFFFFFu) << "no wrap into a valid port";
    // The empty name counts as standard, as do names made of letters, digits, hyphens, underscores
    // and dots; spaces, punctuation and non-ASCII bytes do not.
    for (const char* name : {"", "svn-01.example_net", "SRV"}) EXPECT_TRUE(Network::IsStandardServerName(name)) << name;
    for (const char* name : {"my server", "srv!", "s\xC3\xA9rver"}) EXPECT_FALSE(Network::IsStandardServerName(name)) << name;
}

TEST_F(NetworkPageTest, ShowsTheStoredSettingsAndFollowsTheHttpsBox) {
    model_->SetNetworkOptions(false, 8081, false, {}, false);
    model_->SetRepositoriesURLPrefix("/svn");
    const RemoteServerSettings stored = model_->GetServerSettings();
    Network& page = OpenNetwork();
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(Get<QLineEdit>(Network::kNameEdit)->text().toStdString(), stored.serverName);
    EXPECT_EQ(Get<QComboBox>(Network::kPlainPortCombo)->currentText(), "8081");
    // With HTTPS off, only the plain port list shows, and the TLS level link and the redirect box
    // are disabled.
    EXPECT_TRUE(Shown(Network::kPlainPortCombo));
    EXPECT_FALSE(Shown(Network::kSecurePortCombo));
    EXPECT_FALSE(Get(Network::kLevelLink)->isEnabled());
    EXPECT_FALSE(Get(Network::kRedirectBox)->isEnabled());
    EXPECT_TRUE(Get<QRadioButton>(Network::kAllAddressesRadio)->isChecked());
    // Add needs the selected-addresses choice, and the empty-list warning needs it too.
    EXPECT_FALSE(Get(Network::kAddButton)->isEnabled());
    EXPECT_FALSE(Shown(Network::kEmptyListWarning));
    EXPECT_EQ(Get<QLineEdit>(Network::kUrlText)->text().toStdString(), "http://" + stored.serverName + ":8081/svn/");
    Picture("server_network_page.png");

    // Turning HTTPS on marks the page modified, swaps the two port lists and enables the level
    // link.
    Get<QCheckBox>(Network::kSecureBox)->setChecked(true);
    EXPECT_TRUE(page.IsModified());
    EXPECT_TRUE(Shown(Network::kSecurePortCombo));
    EXPECT_FALSE(Shown(Network::kPlainPortCombo));
    EXPECT_TRUE(Get(Network::kLevelLink)->isEnabled());
    EXPECT_EQ(Get<platform::LinkControl>(Network::kLevelLink)->LinkText(),
              "TLS/SSL compatibility level: Intermediate  <a>Change</a>");
    Get<QComboBox>(Network::kSecurePortCombo)->setCurrentText("443");
    // 443 is the https default, so the URL drops the port.
    EXPECT_EQ(Get<QLineEdit>(Network::kUrlText)->text().toStdString(), "https://" + stored.serverName + "/svn/");
    Get<QComboBox>(Network::kSecurePortCombo)->setCurrentText("8443");
    EXPECT_EQ(Get<QLineEdit>(Network::kUrlText)->text().toStdString(), "https://" + stored.serverName + ":8443/svn/");
    EXPECT_TRUE(page.IsSecureConnection());
    Get<QLineEdit>(Network::kNameEdit)->setText("typed-name");
    EXPECT_EQ(page.GetServerName(), "typed-name");
    EXPECT_TRUE(Methods().empty()) << "nothing is sent before Apply";
}

TEST_F(NetworkPageTest, ApplySendsTheSettingsInOrderAndReloads) {
    Network& page = OpenNetwork();
    const std::string automatic = model_->GetServerSettings().serverName;
    // Another letter case of the automatic name keeps the automatic name.
    Get<QLineEdit>(Network::kNameEdit)->setText(QString::fromStdString(automatic).toUpper());
    Get<QComboBox>(Network::kPlainPortCombo)->setCurrentText("8082");
    Get<QRadioButton>(Network::kSelectedAddressesRadio)->setChecked(true);
    AddAddress("127.0.0.1");
    EXPECT_EQ(Addresses(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(Get(Network::kRemoveButton)->isEnabled());
    {
        platform::ModalInterceptor modal;
        modal.Then([](QWidget& window) {
            auto& dialog = dynamic_cast<CCustomizeRepoURLDlg&>(window);
            // A custom prefix "repos" is stored as "/repos" and appears in the URL after the port.
            dialog.Control<QRadioButton>(CCustomizeRepoURLDlg::kCustomRadio)->setChecked(true);
            dialog.Control<QLineEdit>(CCustomizeRepoURLDlg::kCustomEdit)->setText("repos");
            dialog.PressButton(platform::IDOK);
            return dialog.result();
        });
        ASSERT_TRUE(page.Window()->PressButton(Network::kCustomizeButton));
    }
    EXPECT_TRUE(Get<QLineEdit>(Network::kUrlText)->text().endsWith(":8082/repos/"));

    // Apply returns 0 on success; on failure the presenter's last message is printed to help
    // explain it.
    ASSERT_EQ(page.Apply(), 0) << (presenter_.count() ? presenter_.last().text : "");
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(Methods(), (std::vector<std::string>{"SetServerName", "SetNetworkOptions", "SetRepositoriesURLPrefix",
                                                   "SetSSLOptions"}));
    const RemoteServerSettings now = model_->GetServerSettings();
    EXPECT_FALSE(now.useCustomServerName);
    EXPECT_EQ(now.unsecurePort, 8082u);
    EXPECT_TRUE(now.listenOnSelectedAddresses);
    EXPECT_EQ(now.listenAddresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(now.repositoriesUrlPrefix, "/repos");
    // One restart request, naming the HTTP service only, is passed to the sheet.
    EXPECT_EQ(sheet_.restarts, (std::vector<std::vector<ServerService>>{{ServerService::Http}}));
    // After Apply the page reloads from the server, so the upper-cased text gives way to the
    // automatic name.
    EXPECT_EQ(Get<QLineEdit>(Network::kNameEdit)->text().toStdString(), automatic) << "reloaded";
}

TEST_F(NetworkPageTest, NonStandardNamesAreConfirmedFirst) {
    Network& page = OpenNetwork();
    Get<QLineEdit>(Network::kNameEdit)->setText("svn!host");
    // Answering No to the confirmation fails Apply, sends nothing and keeps the page modified.
    presenter_.Answer(platform::IDNO);
    EXPECT_EQ(page.Apply(), CTreePropertyPage::kApplyFailed);
    EXPECT_EQ(Messages(), std::vector<std::string>{FormatStringTableText(148, {std::string("svn!host")})});
    EXPECT_EQ(presenter_.last().flags, platform::MB_YESNO | platform::MB_ICONWARNING);
    EXPECT_TRUE(Methods().empty());
    EXPECT_TRUE(page.IsModified());

    presenter_.clear();
    // Answering Yes stores the name as a custom server name.
    presenter_.Answer(platform::IDYES);
    ASSERT_EQ(page.Apply(), 0) << (presenter_.count() ? presenter_.last().text : "");
    const RemoteServerSettings now = model_->GetServerSettings();
    EXPECT_TRUE(now.useCustomServerName);
    EXPECT_EQ(now.customServerName, "svn!host");
}

TEST_F(NetworkPageTest, AnEmptyAddressListIsWarnedAboutAndRefusedByTheServer) {
    const RemoteServerSettings before = model_->GetServerSettings();
    Network& page = OpenNetwork();
    Get<QRadioButton>(Network::kSelectedAddressesRadio)->setChecked(true);
    // Choosing selected addresses with an empty list shows the warning and enables Add; Edit stays
    // disabled until an address is selected.
    EXPECT_TRUE(Shown(Network::kEmptyListWarning));
    EXPECT_TRUE(Get(Network::kAddButton)->isEnabled());
    EXPECT_FALSE(Get(Network::kEditButton)->isEnabled());
    AddAddress("::1");
    EXPECT_FALSE(Shown(Network::kEmptyListWarning));
    Get<QListWidget>(Network::kAddressList)->item(0)->setSelected(true);
    ASSERT_TRUE(page.Window()->PressButton(Network::kRemoveButton));
    EXPECT_TRUE(Addresses().empty());
    EXPECT_FALSE(Get(Network::kRemoveButton)->isEnabled());
    EXPECT_TRUE(Shown(Network::kEmptyListWarning));
    Picture("server_network_page_empty_list.png");

    // The server refuses the empty list. SetNetworkOptions is sent once, the refusal is shown, the
    // focus moves to the port list (or a child of it), later calls are skipped, no restart is
    // asked for and the stored settings stay as they were.
    EXPECT_EQ(page.Apply(), CTreePropertyPage::kApplyFailed);
    EXPECT_EQ(presenter_.count(), 1u) << "the server's refusal is shown";
    auto* port = Get<QComboBox>(Network::kPlainPortCombo);
    EXPECT_TRUE(page.Window()->focusWidget() == port || port->isAncestorOf(page.Window()->focusWidget()))
        << "the focus is on the port list";
    EXPECT_TRUE(page.IsModified());
    EXPECT_EQ(Count("SetNetworkOptions"), 1u);
    EXPECT_EQ(Count("SetRepositoriesURLPrefix"), 0u) << "nothing after the refused call";
    EXPECT_TRUE(sheet_.restarts.empty());
    EXPECT_EQ(model_->GetServerSettings(), before);
}

TEST_F(NetworkPageTest, EditingAnAddressReplacesItInPlace) {
    model_->SetNetworkOptions(false, 8081, true, {"127.0.0.1"}, false);
    Network& page = OpenNetwork();
    auto* list = Get<QListWidget>(Network::kAddressList);
    // Edit opens the dialog on the selected address; an empty text disables OK, and the
    // replacement keeps its row and its selection.
    list->item(0)->setSelected(true);
    platform::ModalInterceptor modal;
    modal.Then([this](QWidget& window) {
        auto& dialog = dynamic_cast<CEditIPDlg&>(window);
        EXPECT_EQ(dialog.windowTitle(), "Edit IP Address");
        KeepScreenshot(dialog, "edit_ip_dlg.png");
        auto* combo = dialog.Control<QComboBox>(CEditIPDlg::kAddressCombo);
        EXPECT_EQ(combo->currentText(), "127.0.0.1");
        EXPECT_GE(combo->findText("::1"), 0);
        combo->setEditText("");
        EXPECT_FALSE(dialog.Control(platform::IDOK)->isEnabled());
        combo->setEditText("::1");
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    ASSERT_TRUE(page.Window()->PressButton(Network::kEditButton));
    EXPECT_EQ(Addresses(), std::vector<std::string>{"::1"});
    EXPECT_TRUE(list->item(0)->isSelected());
    EXPECT_TRUE(page.IsModified());
}

TEST_F(NetworkPageTest, TheTlsLevelIsChosenInItsDialog) {
    // HTTPS with a certificate so the level link is enabled; the dialog opens on the current
    // Intermediate level.
    UseHttps(8443);
    Network& page = OpenNetwork();
    platform::ModalInterceptor modal;
    modal.Then([this](QWidget& window) {
        auto& dialog = dynamic_cast<CSSLCompatibilityLevelDlg&>(window);
        EXPECT_TRUE(dialog.Control<QRadioButton>(CSSLCompatibilityLevelDlg::kIntermediateRadio)->isChecked());
        dialog.Control<QRadioButton>(CSSLCompatibilityLevelDlg::kModernRadio)->setChecked(true);
        KeepScreenshot(dialog, "ssl_compatibility_level_dlg.png");
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    Get<platform::LinkControl>(Network::kLevelLink)->ActivateFirstLink();
    // The link text follows the chosen level at once, and Apply stores Modern as 2.
    EXPECT_EQ(Get<platform::LinkControl>(Network::kLevelLink)->LinkText(), "TLS/SSL compatibility level: Modern  <a>Change</a>");
    ASSERT_EQ(page.Apply(), 0);
    EXPECT_EQ(model_->GetServerSettings().sslCompatibilityLevel, 2u);
}

TEST(SslCompatibilityLevelDlgTest, OpensOnTheGivenLevel) {
    const struct {
        std::uint32_t level;
        int radio;
    } cases[] = {{0, CSSLCompatibilityLevelDlg::kIntermediateRadio},
                 {1, CSSLCompatibilityLevelDlg::kLegacyRadio},
                 {2, CSSLCompatibilityLevelDlg::kModernRadio},
                 {7, CSSLCompatibilityLevelDlg::kLegacyRadio}};
    // 0, 1 and 2 select their own radio buttons; an unknown value such as 7 selects Legacy and
    // GetLevel then returns 1.
    for (const auto& c : cases) {
        CSSLCompatibilityLevelDlg dialog(c.level);
        EXPECT_TRUE(dialog.Control<QRadioButton>(c.radio)->isChecked()) << c.level;
        EXPECT_EQ(dialog.GetLevel(), c.level == 7 ? 1u : c.level);
    }
}

TEST_F(NetworkPageTest, AnOlderServerRefusesRedirectAndTlsLevel) {
    UseHttps(8443);
    ReconnectAs("3.5.0.0");
    Network& page = OpenNetwork();
    auto* redirect = Get<QCheckBox>(Network::kRedirectBox);
    redirect->click();
    EXPECT_FALSE(redirect->isChecked());
    Get<platform::LinkControl>(Network::kLevelLink)->ActivateFirstLink();
    EXPECT_EQ(Messages(), (std::vector<std::string>{platform::LoadString(200), platform::LoadString(211)}));
    Get<QComboBox>(Network::kSecurePortCombo)->setCurrentText("8444");
    // Apply still succeeds and stores the port, but SetSSLOptions is never sent.
    ASSERT_EQ(page.Apply(), 0);
    EXPECT_EQ(Count("SetSSLOptions"), 0u);
    EXPECT_EQ(model_->GetServerSettings().securePort, 8444u);
}

class AuthenticationPageTest : public PagesTest {
protected:
    Auth& OpenAuth() {
        page_ = std::make_unique<Auth>(*model_, sheet_);
        Open(*page_);
        presenter_.clear();
        ForgetCalls();
        return *page_;
    }
    // The authentication page's controls are all buttons, so lookups return QAbstractButton.
    QAbstractButton* Get(int id) const { return page_->Control<QAbstractButton>(id); }
    std::unique_ptr<Auth> page_;
};

TEST_F(AuthenticationPageTest, BasicIsConfirmedAndWindowsNeedsAMethod) {
    // With every option off, Subversion authentication is chosen and the Windows boxes are
    // disabled.
    model_->SetAuthenticationOptions(false, false, false, false);
    Auth& page = OpenAuth();
    EXPECT_TRUE(Get(Auth::kSubversionRadio)->isChecked());
    EXPECT_FALSE(Get(Auth::kBasicBox)->isEnabled());
    EXPECT_FALSE(Get(Auth::kUpnBox)->isEnabled());
    Picture("server_authentication_page.png");

    Get(Auth::kWindowsRadio)->click();
    EXPECT_TRUE(Get(Auth::kBasicBox)->isEnabled());
    EXPECT_TRUE(Get(Auth::kIntegratedBox)->isEnabled());
    ASSERT_TRUE(page.IsModified());
    // Windows authentication with neither Basic nor Integrated checked fails Apply with a message,
    // moves the focus to Basic and sends nothing.
    EXPECT_EQ(page.Apply(), CTreePropertyPage::kApplyFailed);
    EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(147)});
    EXPECT_EQ(page.Window()->focusWidget(), Get(Auth::kBasicBox));
    EXPECT_EQ(Count("SetAuthenticationOptions"), 0u);

    presenter_.clear();
    // Checking Basic asks first: No leaves it unchecked, Yes checks it.
    presenter_.Answer(platform::IDNO);
    Get(Auth::kBasicBox)->click();
    EXPECT_FALSE(Get(Auth::kBasicBox)->isChecked());
    EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(146)});
    presenter_.Answer(platform::IDYES);
    Get(Auth::kBasicBox)->click();
    EXPECT_TRUE(Get(Auth::kBasicBox)->isChecked());
    Get(Auth::kUpnBox)->click();

    // A successful Apply stores the four switches, clears the modified state and asks the sheet
    // for one restart.
    ASSERT_EQ(page.Apply(), 0);
    const RemoteServerSettings now = model_->GetServerSettings();
    EXPECT_TRUE(now.windowsAuthentication);
    EXPECT_TRUE(now.windowsBasic);
    EXPECT_FALSE(now.windowsIntegrated);
    EXPECT_TRUE(now.useUpnFormat);
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(sheet_.restarts.size(), 1u);
}

TEST_F(AuthenticationPageTest, UncheckingBasicAsksNothingAndSubversionSendsTheBoxes) {
    model_->SetAuthenticationOptions(true, true, false, false);
    Auth& page = OpenAuth();
    // Unchecking Basic shows no question.
    Get(Auth::kBasicBox)->click();
    Get(Auth::kIntegratedBox)->click();
    EXPECT_EQ(presenter_.count(), 0u);
    // Choosing Subversion still sends the current box states: Basic off, Integrated on.
    Get(Auth::kSubversionRadio)->click();
    ASSERT_EQ(page.Apply(), 0);
    const RemoteServerSettings now = model_->GetServerSettings();
    EXPECT_FALSE(now.windowsAuthentication);
    EXPECT_FALSE(now.windowsBasic);
    EXPECT_TRUE(now.windowsIntegrated);
}

TEST_F(ServerPagesTest, WebInterfacePageStoresItsSwitch) {
    CWebInterfacePage page(*model_, sheet_);
    Open(page);
    auto* box = page.Control<QCheckBox>(CWebInterfacePage::kRedirectBox);
    // The box starts from the stored redirect switch; clicking it and applying stores the opposite
    // value and asks for one restart.
    const bool before = box->isChecked();
    EXPECT_EQ(before, model_->GetServerSettings().redirectFromLegacyWebInterface);
    Picture("web_interface_page.png");
    box->click();
    EXPECT_TRUE(page.IsModified());
    ASSERT_EQ(page.Apply(), 0);
    EXPECT_EQ(model_->GetServerSettings().redirectFromLegacyWebInterface, !before);
    EXPECT_EQ(sheet_.restarts.size(), 1u);
}

} // namespace
