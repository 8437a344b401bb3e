#pragma once

// The encryption inputs of the backup pages: "&Enable backup encryption", the algorithm list
// ("AES 128-bit" = 1, "AES 256-bit" = 2) and the password with its confirmation. Turning
// encryption on needs a server feature; without it the box is refused with a message and
// unchecked again. The algorithm and the passwords are enabled only while the box is checked.

#include "manager/client/server_feature.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class CModel;

namespace platform {
class CBasePropertyPageImpl;
}

class CEncryptionFields final : public QWidget {
public:
    static constexpr int kEnableBox = 1032;
    static constexpr int kAlgorithmList = 1033;
    static constexpr int kPasswordEdit = 1010;
    static constexpr int kConfirmationEdit = 1011;

    /// Which check CheckPasswords makes first.
    enum class CheckOrder { MismatchFirst, AsciiFirst };

    /// `model` and `page` (the page that holds the fields, owner of the messages) outlive the
    /// fields. Checking the box needs `feature`; without it string `refusalId` is shown. Starts
    /// unchecked, "AES 128-bit" selected, empty passwords.
    CEncryptionFields(CModel& model, platform::CBasePropertyPageImpl& page, ServerFeature feature,
                      std::uint32_t refusalId);

    bool IsEnabled() const;
    /// The chosen method: 1 or 2 while enabled, 0 when off.
    std::uint32_t GetMethod() const;
    std::string GetPassword() const;
    std::string GetConfirmation() const;

    /// Loads a stored method without the feature check: 0 unchecks the box (the list keeps
    /// "AES 128-bit"), 1 or 2 checks it and selects that algorithm.
    void SetMethod(std::uint32_t method);
    /// Loads both passwords without marking them edited.
    void SetPasswords(const std::string& password, const std::string& confirmation);

    /// Whether the user typed into either password edit since the last load or
    /// ClearPasswordsEdited; MarkPasswordsEdited sets it (a new password is required).
    bool ArePasswordsEdited() const { return passwordsEdited_; }
    void MarkPasswordsEdited() { passwordsEdited_ = true; }
    void ClearPasswordsEdited() { passwordsEdited_ = false; }

    /// With encryption on: false (after the message, focus on the password edit) when the password
    /// and the confirmation differ (string `mismatchId`) or the password has a character outside
    /// printable ASCII (string `notAsciiId`), checked in `order`. True with encryption off.
    bool CheckPasswords(CheckOrder order, std::uint32_t mismatchId, std::uint32_t notAsciiId);

    /// Called after every change of the box, the algorithm or a password.
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    QCheckBox* EnableBox() const { return enable_; }
    QComboBox* AlgorithmList() const { return algorithm_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* ConfirmationEdit() const { return confirmation_; }

private:
    void OnEnableToggled(bool checked);
    void UpdateEnabled();
    void Changed();

    CModel& model_;
    platform::CBasePropertyPageImpl& page_;
    ServerFeature feature_;
    std::uint32_t refusalId_;
    QCheckBox* enable_;
    QComboBox* algorithm_;
    QLineEdit* password_;
    QLineEdit* confirmation_;
    bool passwordsEdited_ = false;
    bool loading_ = false;
    std::function<void()> onChange_;
};
