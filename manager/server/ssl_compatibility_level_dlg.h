#pragma once

// "TLS/SSL Compatibility Level": which protocol versions and ciphers the web server offers over
// HTTPS. Levels: 0 intermediate (the default), 1 legacy, 2 modern.

#include "platform/ui/dialog.h"

#include <QRadioButton>

#include <cstdint>

class CSSLCompatibilityLevelDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 306;
    static constexpr int kModernRadio = 1301;
    static constexpr int kIntermediateRadio = 1302;
    static constexpr int kLegacyRadio = 1303;

    /// Opens with `level` checked; a level other than 0 and 2 checks Legacy.
    explicit CSSLCompatibilityLevelDlg(std::uint32_t level);

    /// The checked level (after IDOK: the chosen one).
    std::uint32_t GetLevel() const;

private:
    QRadioButton* modern_;
    QRadioButton* intermediate_;
    QRadioButton* legacy_;
};

/// The name of a level as the network page shows it: "Intermediate", "Legacy" or "Modern".
const char* SSLCompatibilityLevelName(std::uint32_t level);
