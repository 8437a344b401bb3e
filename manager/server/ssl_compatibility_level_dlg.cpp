/*
 * Picks the TLS/SSL level with three radio buttons, listed Modern, Intermediate, Legacy, plus a
 * help link and OK/Cancel. The constructor checks the button for the given level and GetLevel
 * reads the checked one back. The dialog and SSLCompatibilityLevelName map a level that is neither
 * 0 nor 2 to Legacy.
 */
#include "manager/server/ssl_compatibility_level_dlg.h"

#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/dialog_units.h"

namespace {

// Numeric values of the levels as the server stores them; the radio order on screen differs from
// this order.
constexpr std::uint32_t kIntermediate = 0;
constexpr std::uint32_t kLegacy = 1;
constexpr std::uint32_t kModern = 2;
constexpr int kWidth = 260;
constexpr const char* kHelpAddress = "https://help.tessaro-server.com/kb/tls-compatibility-level";

} // namespace

// Any unknown value, for example 7, is named "Legacy", as the dialog shows it.
const char* SSLCompatibilityLevelName(std::uint32_t level) {
    switch (level) {
    case kIntermediate: return "Intermediate";
    case kModern: return "Modern";
    default: return "Legacy";
    }
}

CSSLCompatibilityLevelDlg::CSSLCompatibilityLevelDlg(std::uint32_t level) : Dialog(nullptr, kResourceId) {
    using repository_wizard::AddRadio;
    setWindowTitle(QStringLiteral("TLS/SSL Compatibility Level"));
    auto* layout = new QVBoxLayout(this);
    modern_ = AddRadio(layout, kModernRadio, QStringLiteral("&Modern"),
                       QStringLiteral("Only TLS 1.3 with its modern ciphers. Choose it when every client is recent."));
    intermediate_ = AddRadio(layout, kIntermediateRadio, QStringLiteral("&Intermediate (default)"),
                             QStringLiteral("TLS 1.2 and 1.3 with strong ciphers. Suits almost all clients."));
    legacy_ = AddRadio(layout, kLegacyRadio, QStringLiteral("&Legacy"),
                       QStringLiteral("Older TLS versions and ciphers as well, for very old clients. Less secure."));
    repository_wizard::AddHelpLink(layout, "<a>Learn more about TLS/SSL compatibility levels</a>", kHelpAddress);
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}}));
    // The minimum width is 260 dialog units, converted to pixels for the dialog's font.
    setMinimumWidth(platform::DialogUnitsToPixels(font(), QRect(0, 0, kWidth, 0)).width());
    (level == kModern ? modern_ : level == kIntermediate ? intermediate_ : legacy_)->setChecked(true);
}

// When neither Modern nor Intermediate is checked the answer is Legacy, so some level is always
// returned.
std::uint32_t CSSLCompatibilityLevelDlg::GetLevel() const {
    if (modern_->isChecked()) return kModern;
    if (intermediate_->isChecked()) return kIntermediate;
    return kLegacy;
}
