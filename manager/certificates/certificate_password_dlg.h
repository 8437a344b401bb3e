#pragma once

// "Certificate Import": the password of a protected certificate container.

#include "manager/certificates/certificate_recognition.h"
#include "platform/ui/dialog.h"

#include <QLabel>
#include <QLineEdit>

#include <string>

class CCertificatePasswordDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 242;
    static constexpr int kPasswordEdit = 1010;
    static constexpr int kIncorrectLine = 1149;

    /// `retry` shows the line saying the previous password was wrong.
    CCertificatePasswordDlg(QWidget* parent, bool retry);

    std::string GetPassword() const;

private:
    QLineEdit* password_;
};

/// Asks with CCertificatePasswordDlg over `owner`.
class PasswordCallback final : public ICertificatePasswordCallback {
public:
    explicit PasswordCallback(QWidget* owner) : owner_(owner) {}
    bool GetPassword(bool retry, std::string& password) override;

private:
    QWidget* owner_;
};
