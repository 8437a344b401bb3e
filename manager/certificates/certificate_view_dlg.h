#pragma once

// The details of a certificate: whom it was issued to and by, its validity, serial number,
// thumbprint, alternative names and its PEM text. Read-only; nothing is added to any store.

#include "platform/ui/dialog.h"

#include <string>

class CCertificateViewDlg final : public platform::Dialog {
public:
    static constexpr int kDetails = 1001;

    /// `certificateText` holds a PEM certificate (a private key before it is not shown). Throws
    /// SSLException when it holds none.
    CCertificateViewDlg(QWidget* parent, const std::string& certificateText);
};
