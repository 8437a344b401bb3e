#pragma once

// "Network": the server name, the HTTP or HTTPS port, the TLS level, the redirection from HTTP,
// the repositories URL prefix and the addresses the web server listens on. The page keeps the
// settings it read until it applies, and answers the sheet's questions about the secure
// connection and the server name from its controls once its window exists.

#include "manager/client/remote_settings.h"
#include "manager/server/server_settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class CStaticTextWithIcon;
class LinkControl;
} // namespace platform

class CServerNetworkPage final : public CServerSettingsPage {
public:
    static constexpr int kResourceId = 231;
    static constexpr int kNameEdit = 1040;
    static constexpr int kPlainPortCombo = 1041;
    static constexpr int kSecurePortCombo = 1042;
    static constexpr int kSecureBox = 1043;
    static constexpr int kLevelLink = 1044;
    static constexpr int kRedirectBox = 1045;
    static constexpr int kUrlText = 1046;
    static constexpr int kCustomizeButton = 1047;
    static constexpr int kAllAddressesRadio = 1048;
    static constexpr int kSelectedAddressesRadio = 1049;
    static constexpr int kAddressList = 1050;
    static constexpr int kAddButton = 1051;
    static constexpr int kEditButton = 1052;
    static constexpr int kRemoveButton = 1053;
    static constexpr int kEmptyListWarning = 1054;

    CServerNetworkPage(CModel& model, IcServerPropertySheet& sheet);

    /// The HTTPS box once the window exists, else the stored setting (read on first use).
    bool IsSecureConnection();
    /// The typed name once the window exists, else the stored name.
    std::string GetServerName();

    /// The repositories address as the page shows it: scheme, name, the port unless it is the
    /// scheme's default, the prefix and "/".
    static std::string ComposeUrl(bool secure, const std::string& name, const std::string& portText,
                                  const std::string& prefix);
    /// The leading decimal digits of `text` as a port; 0 when there are none.
    static std::uint32_t LeadingPort(const std::string& text);
    /// Whether `name` uses only ASCII letters, digits, "-", "." and "_" (an empty name does).
    static bool IsStandardServerName(const std::string& name);

protected:
    void BuildControls(CTreePageWindow& window, QVBoxLayout& layout) override;
    void Load() override;
    bool Save() override;

private:
    const RemoteServerSettings& Stored();
    QComboBox* VisiblePort() const;
    void Refresh();
    void Changed();
    void OnRedirectClicked();
    void OnChangeLevel();
    void OnCustomize();
    void EditAddress(QListWidgetItem* item);
    void OnRemove();

    std::optional<RemoteServerSettings> stored_;
    std::string prefix_;
    std::uint32_t level_ = 0;
    QLineEdit* name_ = nullptr;
    QComboBox* plainPort_ = nullptr;
    QComboBox* securePort_ = nullptr;
    QStackedLayout* ports_ = nullptr;
    QCheckBox* secure_ = nullptr;
    platform::LinkControl* levelLink_ = nullptr;
    QCheckBox* redirect_ = nullptr;
    QLineEdit* url_ = nullptr;
    QRadioButton* all_ = nullptr;
    QRadioButton* selected_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* remove_ = nullptr;
    platform::CStaticTextWithIcon* warning_ = nullptr;
};
