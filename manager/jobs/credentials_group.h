#pragma once

// The "credentials for a remote folder" group of the backup pages: a choice between the server's
// own account (the first radio button) and a user name and password typed here (the second). The
// second choice needs a server feature; without it the choice is refused with a message and the
// first one stays selected.

#include "manager/client/remote_backups.h"
#include "manager/client/server_feature.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CModel;

namespace platform {
class CBasePropertyPageImpl;
}

/// The texts and ids of a credentials group.
struct CredentialsGroupTexts {
    QString title;                 ///< "Credentials for remote destinations"
    int defaultRadioId = 0;        ///< the server's own account, e.g. 1234
    QString defaultRadioText;      ///< "Use the &current user credentials"
    int customRadioId = 0;         ///< e.g. 1161
    QString customRadioText;       ///< "Use the f&ollowing user name and password:"
};

class CCredentialsGroup final : public QGroupBox {
public:
    static constexpr int kUserNameEdit = 1009;
    static constexpr int kPasswordEdit = 1010;

    /// `model` and `page` (the page that holds the group, owner of the refusal message) outlive
    /// the group. Choosing the custom credentials needs `feature`; without it string `refusalId`
    /// is shown. Starts on the first choice with empty edits.
    CCredentialsGroup(CModel& model, platform::CBasePropertyPageImpl& page, const CredentialsGroupTexts& texts,
                      ServerFeature feature, std::uint32_t refusalId);

    /// Whether the user name and password typed here are chosen.
    bool IsCustom() const;
    /// Selects a choice without the feature check (loading a stored record).
    void SetCustom(bool custom);
    /// The user name without leading and trailing white space.
    std::string GetUserName() const;
    /// The password as typed.
    std::string GetPassword() const;
    void SetUserName(const std::string& userName);
    /// Loads the password without marking it edited.
    void SetPassword(const std::string& password);
    /// The credential to send: set only with the custom choice.
    std::optional<RemoteCredential> GetCredential() const;
    /// With the custom choice the user name must not be empty; the password may be.
    bool IsComplete() const;

    /// Whether the user typed into the password edit since the last load or ClearPasswordEdited.
    bool IsPasswordEdited() const { return passwordEdited_; }
    void ClearPasswordEdited() { passwordEdited_ = false; }

    /// Called after every change of the choice or of an edit.
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    QRadioButton* DefaultRadio() const { return default_; }
    QRadioButton* CustomRadio() const { return custom_; }
    QLineEdit* UserNameEdit() const { return userName_; }
    QLineEdit* PasswordEdit() const { return password_; }

private:
    void OnCustomChosen();
    void UpdateEnabled();
    void Changed();

    CModel& model_;
    platform::CBasePropertyPageImpl& page_;
    ServerFeature feature_;
    std::uint32_t refusalId_;
    QRadioButton* default_;
    QRadioButton* custom_;
    QLineEdit* userName_;
    QLineEdit* password_;
    bool passwordEdited_ = false;
    bool loading_ = false;
    std::function<void()> onChange_;
};
