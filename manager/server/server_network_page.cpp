/*
 * Builds the network page of the server sheet: server name and port, HTTPS options, the
 * repositories URL prefix and the listen addresses. Settings are read from the model once into
 * stored_. Refresh runs after every input change; it swaps the visible port list, enables the
 * HTTPS and address controls and rebuilds the read-only URL preview from the current input. The
 * URL prefix and the TLS level, which no control holds, live in prefix_ and level_ and change only
 * through their dialogs. Save checks the name, writes each group of options to the model and drops
 * the cache.
 */
#include "manager/server/server_network_page.h"

#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/repository/customize_repo_url_dlg.h"
#include "manager/server/edit_ip_dlg.h"
#include "manager/server/ssl_compatibility_level_dlg.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/static_text_with_icon.h"
#include "platform/ui/window_helpers.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStackedLayout>

#include <cctype>

namespace {

constexpr std::uint32_t kNonStandardName = 148;
constexpr std::uint32_t kRedirectNotSupported = 200;
constexpr std::uint32_t kLevelNotSupported = 211;
constexpr std::uint32_t kHttpsPort = 443;
constexpr std::uint32_t kHttpPort = 80;
// Indent of the controls that belong to the HTTPS box.
constexpr int kIndent = 18;
constexpr int kWarningIconSize = 16;

// setAutoDefault(false) keeps a focused button from becoming the default for Enter.
QPushButton* AddButton(CTreePageWindow& window, QLayout* layout, int id, const QString& text) {
    auto* button = platform::WithId(id, new QPushButton(text, &window));
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

// The editable combos offer common ports but accept any text; NoInsert keeps typed values out of
// the list, and LeadingPort reads the number.
QComboBox* PortCombo(CTreePageWindow& window, int id, const QStringList& ports) {
    auto* combo = platform::WithId(id, new QComboBox(&window));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(ports);
    return combo;
}

} // namespace

CServerNetworkPage::CServerNetworkPage(CModel& model, IcServerPropertySheet& sheet)
    : CServerSettingsPage(model, sheet, kResourceId) {}

// Reads the digits at the start of the text and stops at the first other character: "8080 (alt)"
// gives 8080, and an empty text or one starting with a non-digit gives 0. Longer runs such as
// "99999999999" clamp to 0xFFFFFFFF.
std::uint32_t CServerNetworkPage::LeadingPort(const std::string& text) {
    std::uint64_t port = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        port = port * 10 + static_cast<std::uint64_t>(c - '0');
        // Anything this long is no port; keep it out of range instead of wrapping.
        if (port > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(port);
}

// Allows only ASCII letters, digits, '-', '.' and '_'; bytes of 0x80 and above are rejected before
// isalnum so the locale cannot accept them. An empty name passes.
bool CServerNetworkPage::IsStandardServerName(const std::string& name) {
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || !(std::isalnum(u) || c == '-' || c == '.' || c == '_')) return false;
    }
    return true;
}

std::string CServerNetworkPage::ComposeUrl(bool secure, const std::string& name, const std::string& portText,
                                           const std::string& prefix) {
    std::string url = secure ? "https://" : "http://";
    url += name;
    const std::uint32_t port = LeadingPort(portText);
    if (port != (secure ? kHttpsPort : kHttpPort)) url += ":" + std::to_string(port);
    return url + prefix + "/";
}

// Fetches the server settings on first use and keeps them until Save resets the cache.
const RemoteServerSettings& CServerNetworkPage::Stored() {
    if (!stored_) stored_ = model_.GetServerSettings();
    return *stored_;
}

bool CServerNetworkPage::IsSecureConnection() {
    // Before BuildControls the control pointers are null, so these answer from the stored settings
    // instead.
    return secure_ ? secure_->isChecked() : Stored().useSecureConnection;
}

std::string CServerNetworkPage::GetServerName() {
    return name_ ? platform::FromQString(name_->text()) : Stored().serverName;
}

void CServerNetworkPage::BuildControls(CTreePageWindow& window, QVBoxLayout& layout) {
    auto* grid = new QGridLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Server &name:"), &window);
    name_ = platform::WithId(kNameEdit, new QLineEdit(&window));
    nameLabel->setBuddy(name_);
    auto* portLabel = new QLabel(QStringLiteral("Server &port:"), &window);
    plainPort_ = PortCombo(window, kPlainPortCombo, {QStringLiteral("80"), QStringLiteral("81"), QStringLiteral("8080")});
    securePort_ = PortCombo(window, kSecurePortCombo, {QStringLiteral("443"), QStringLiteral("8443")});
    portLabel->setBuddy(plainPort_);
    // Both port lists sit at the same place; one of them is shown.
    ports_ = new QStackedLayout;
    ports_->addWidget(plainPort_);
    ports_->addWidget(securePort_);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(portLabel, 1, 0);
    grid->addLayout(ports_, 1, 1);
    layout.addLayout(grid);

    secure_ = platform::WithId(kSecureBox, new QCheckBox(QStringLiteral("Use &secure connection (HTTPS)"), &window));
    layout.addWidget(secure_);
    // The HTTPS-only controls go in their own indented layout under the check box.
    auto* secureGroup = new QVBoxLayout;
    secureGroup->setContentsMargins(kIndent, 0, 0, 0);
    levelLink_ = platform::WithId(kLevelLink, new platform::LinkControl(&window));
    redirect_ = platform::WithId(
        kRedirectBox, new QCheckBox(QStringLiteral("A&utomatically redirect HTTP to HTTPS (listen on port 80)"), &window));
    secureGroup->addWidget(levelLink_);
    secureGroup->addWidget(redirect_);
    layout.addLayout(secureGroup);

    auto* urlGroup = new QGroupBox(QStringLiteral("Repositories URL"), &window);
    auto* urlRow = new QHBoxLayout(urlGroup);
    url_ = platform::WithId(kUrlText, new QLineEdit(urlGroup));
    url_->setReadOnly(true);
    urlRow->addWidget(url_, 1);
    auto* customize = platform::WithId(kCustomizeButton, new QPushButton(QStringLiteral("&Customize..."), urlGroup));
    customize->setAutoDefault(false);
    urlRow->addWidget(customize);
    layout.addWidget(urlGroup);

    auto* binding = new QGroupBox(QStringLiteral("Server Binding"), &window);
    auto* bindingLayout = new QVBoxLayout(binding);
    all_ = platform::WithId(kAllAddressesRadio, new QRadioButton(QStringLiteral("A&ll IP addresses"), binding));
    selected_ = platform::WithId(kSelectedAddressesRadio, new QRadioButton(QStringLiteral("&These IP addresses:"), binding));
    bindingLayout->addWidget(all_);
    bindingLayout->addWidget(selected_);
    auto* listRow = new QHBoxLayout;
    list_ = platform::WithId(kAddressList, new QListWidget(binding));
    list_->setSortingEnabled(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    listRow->addWidget(list_, 1);
    auto* buttons = new QVBoxLayout;
    add_ = AddButton(window, buttons, kAddButton, QStringLiteral("A&dd..."));
    edit_ = AddButton(window, buttons, kEditButton, QStringLiteral("&Edit..."));
    remove_ = AddButton(window, buttons, kRemoveButton, QStringLiteral("&Remove"));
    buttons->addStretch(1);
    listRow->addLayout(buttons);
    bindingLayout->addLayout(listRow);
    layout.addWidget(binding, 1);

    warning_ = platform::WithId(
        kEmptyListWarning,
        new platform::CStaticTextWithIcon(QStringLiteral("Tessaro Server will not start with empty IP address list."), &window));
    warning_->SetIcon(platform::IDI_WARNING, kWarningIconSize, kWarningIconSize);
    warning_->SetCenterImage(true);
    layout.addWidget(warning_);

    // Every listed input both marks the page modified and reruns Refresh through the window's
    // update callback.
    window.SetUpdate([this] { Refresh(); });
    for (QWidget* input : std::initializer_list<QWidget*>{name_, plainPort_, securePort_, secure_, all_, selected_}) {
        ModifyOnChange(input);
        window.UpdateOnChange(input);
    }
    // A selection change goes through Changed, so Edit and Remove follow the selection.
    QObject::connect(list_, &QListWidget::itemSelectionChanged, &window, [this] { Changed(); });
    // Redirect is watched through clicked, which setChecked in Load does not emit, so only a
    // user's click triggers the feature check.
    QObject::connect(redirect_, &QCheckBox::clicked, &window, [this, &window] { window.Guard([this] { OnRedirectClicked(); }); });
    levelLink_->OnActivated([this, &window](const QString&) { window.Guard([this] { OnChangeLevel(); }); });
    window.OnClicked(kCustomizeButton, [this] { OnCustomize(); });
    window.OnClicked(kAddButton, [this] { EditAddress(nullptr); });
    // Edit works on the first selected item; with single selection there is at most one.
    window.OnClicked(kEditButton, [this] {
        const QList<QListWidgetItem*> chosen = list_->selectedItems();
        if (!chosen.isEmpty()) EditAddress(chosen.front());
    });
    QObject::connect(list_, &QListWidget::itemDoubleClicked, &window,
                     [this, &window](QListWidgetItem* item) { window.Guard([this, item] { EditAddress(item); }); });
    window.OnClicked(kRemoveButton, [this] { OnRemove(); });
}

void CServerNetworkPage::Load() {
    const RemoteServerSettings& settings = Stored();
    name_->setText(platform::ToQString(settings.serverName));
    plainPort_->setEditText(QString::number(settings.unsecurePort));
    securePort_->setEditText(QString::number(settings.securePort));
    secure_->setChecked(settings.useSecureConnection);
    redirect_->setChecked(settings.redirectToHttps);
    // prefix_ and level_ hold the values no control shows directly; Refresh and Save read them.
    prefix_ = settings.repositoriesUrlPrefix;
    (settings.listenOnSelectedAddresses ? selected_ : all_)->setChecked(true);
    list_->clear();
    for (const std::string& address : settings.listenAddresses) list_->addItem(platform::ToQString(address));
    level_ = settings.sslCompatibilityLevel;
    Refresh();
    // Cleared after the controls are filled and refreshed, so the loaded values do not count as a
    // change.
    SetModified(false);
}

QComboBox* CServerNetworkPage::VisiblePort() const { return secure_->isChecked() ? securePort_ : plainPort_; }

void CServerNetworkPage::Changed() {
    SetModified(true);
    Refresh();
}

void CServerNetworkPage::Refresh() {
    const bool secure = secure_->isChecked();
    // The stacked layout shows the secure or plain port combo to match the HTTPS box; the hidden
    // one keeps its text.
    ports_->setCurrentWidget(VisiblePort());
    // Without HTTPS the whole line, "Change" included, is drawn in the grey text colour: a link
    // keeps its link colour even when disabled, so it is shown as plain text then.
    const std::string change = secure ? "<a>Change</a>" : "Change";
    levelLink_->SetLinkText(std::string("TLS/SSL compatibility level: ") + SSLCompatibilityLevelName(level_) + "  " +
                            change);
    levelLink_->setEnabled(secure);
    redirect_->setEnabled(secure);

    const bool chosen = selected_->isChecked();
    // In all-addresses mode the list is disabled and its selection cleared, so Edit and Remove are
    // disabled too.
    if (!chosen) list_->clearSelection();
    list_->setEnabled(chosen);
    add_->setEnabled(chosen);
    const bool hasSelection = chosen && !list_->selectedItems().isEmpty();
    edit_->setEnabled(hasSelection);
    remove_->setEnabled(hasSelection);
    // The warning shows only when selected addresses are chosen and the list is empty.
    warning_->setVisible(chosen && list_->count() == 0);

    // The preview uses whichever port combo is shown, so toggling HTTPS changes both the scheme
    // and the port.
    url_->setText(platform::ToQString(ComposeUrl(secure, platform::FromQString(name_->text()),
                                                 platform::FromQString(platform::ComboText(VisiblePort())), prefix_)));
}

void CServerNetworkPage::OnRedirectClicked() {
    // For a server without redirect support, an error is shown and the box is unticked again,
    // leaving the modified flag as it was.
    if (model_.IsFeatureSupported(ServerFeature::HttpsRedirect)) {
        SetModified(true);
        return;
    }
    ShowMessage(platform::AsHandle(Window()), platform::MB_OK | platform::MB_ICONERROR, kRedirectNotSupported);
    redirect_->setChecked(false);
}

void CServerNetworkPage::OnChangeLevel() {
    // Without server support for the level, the dialog is not opened and level_ stays unchanged.
    if (!model_.IsFeatureSupported(ServerFeature::SslCompatibilityLevel)) {
        ShowMessage(platform::AsHandle(Window()), platform::MB_OK | platform::MB_ICONERROR, kLevelNotSupported);
        return;
    }
    CSSLCompatibilityLevelDlg dialog(level_);
    // Cancel keeps the old level and leaves the page unmodified.
    if (dialog.DoModal(Window()) != platform::IDOK) return;
    level_ = dialog.GetLevel();
    Changed();
}

void CServerNetworkPage::OnCustomize() {
    CCustomizeRepoURLDlg dialog;
    dialog.SetPrefix(prefix_);
    if (dialog.DoModal(Window()) != platform::IDOK) return;
    prefix_ = dialog.GetPrefix();
    Changed();
}

void CServerNetworkPage::EditAddress(QListWidgetItem* item) {
    // A null item means add; otherwise the dialog starts from that item's text.
    CEditIPDlg dialog(model_, item ? platform::FromQString(item->text()) : std::string());
    if (dialog.DoModal(Window()) != platform::IDOK) return;
    // The dialog returns the text as typed; surrounding spaces are removed here.
    const QString address = platform::ToQString(dialog.GetAddress()).trimmed();
    if (!item) {
        item = new QListWidgetItem(address);
        list_->addItem(item);
    } else {
        item->setText(address);
    }
    // The list sorts itself, so the new or edited item is selected and made current wherever it
    // landed.
    list_->setCurrentItem(item);
    item->setSelected(true);
    Changed();
}

void CServerNetworkPage::OnRemove() {
    const QList<QListWidgetItem*> chosen = list_->selectedItems();
    if (chosen.isEmpty()) return;
    // Deleting a QListWidgetItem removes it from its list.
    delete chosen.front();
    list_->clearSelection();
    Changed();
    // With the selection cleared, Refresh disables Remove, so focus moves to Add instead of
    // staying on a disabled button.
    if (!remove_->isEnabled()) add_->setFocus();
}

bool CServerNetworkPage::Save() {
    // Reads fresh settings instead of Stored() to compare against the server's current name mode.
    const RemoteServerSettings current = model_.GetServerSettings();
    const std::string name = platform::FromQString(name_->text());
    // The name stays automatic when the server does not use a custom name and the text equals its
    // current name, ignoring case; for example, "SRV01" against "srv01" stays automatic and skips
    // the name check.
    const bool keepAutomatic = !current.useCustomServerName &&
                               QString::compare(name_->text(), platform::ToQString(current.serverName),
                                                Qt::CaseInsensitive) == 0;
    if (!keepAutomatic && !IsStandardServerName(name) &&
        ShowMessage(platform::AsHandle(Window()), platform::MB_YESNO | platform::MB_ICONWARNING, kNonStandardName,
                    name) != platform::IDYES) {
        return false;
    }
    const bool secure = secure_->isChecked();
    // The port comes from the combo shown for the chosen connection type.
    const std::uint32_t port = LeadingPort(platform::FromQString(platform::ComboText(VisiblePort())));
    const bool selected = selected_->isChecked();
    std::vector<std::string> addresses;
    for (int i = 0; i < list_->count(); ++i) addresses.push_back(platform::FromQString(list_->item(i)->text()));

    model_.SetServerName(!keepAutomatic, name);
    try {
        model_.SetNetworkOptions(secure, port, selected, addresses, redirect_->isChecked());
    } catch (const Exception&) {
        VisiblePort()->setFocus();
        throw;
    }
    model_.SetRepositoriesURLPrefix(prefix_);
    // The TLS level is sent only to servers that support it; otherwise level_ is ignored.
    if (model_.IsFeatureSupported(ServerFeature::SslCompatibilityLevel)) model_.SetSSLOptions(level_);
    // Dropping the cache makes the next Load read the settings just written.
    stored_.reset();
    return true;
}
