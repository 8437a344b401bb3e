/*
 * Builds the common name page, whose single edit holds the certificate's names separated by
 * commas, and derives the names it starts with. OnInitDialog fills the edit from the host's
 * certificate information and server name. GetNames parses the edit back into a list for the
 * wizard, and UpdateButtonStatus enables Next only while that list holds a name.
 */
#include "manager/certificates/common_name_page.h"

#include "manager/certificates/certificate_help_links.h"
#include "manager/client/text_lists.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

#include <algorithm>

using namespace certificate_wizard;

namespace {

// Picks the help link target for the mode; modes other than 1 and 2 share the self-signed link.
const char* HelpAddress(int mode) {
    switch (mode) {
    case kAuthorityMode: return certificate_help_links::kAuthority;
    case kRequestMode: return certificate_help_links::kRequest;
    default: return certificate_help_links::kSelfSigned;
    }
}

// Strips spaces, tabs and line breaks at both ends; empty or all-whitespace input gives an empty
// string. Example: "  x.com " gives "x.com".
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::vector<std::string> InitialCertificateNames(const CertificateInfo& info, const std::string& serverName) {
    std::vector<std::string> names;
    if (!info.issuedTo.empty()) names.push_back(info.issuedTo);
    for (const std::string& name : info.alternativeNames)
        if (name != info.issuedTo) names.push_back(name);
    // Example: issued to "a", alternative names "a", "b", server "c" gives "a", "b", "c"; a server
    // name "b" would add nothing.
    if (!serverName.empty() && std::find(names.begin(), names.end(), serverName) == names.end())
        names.push_back(serverName);
    return names;
}

CCommonNamePage::CCommonNamePage(IcCertificateWizard& wizard)
    : CBasePropertyPageImpl(kCommonNamePage, QStringLiteral("Certificate Common Name"),
                            QStringLiteral("Specify the common name for the certificate to be issued.")),
      wizard_(wizard) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    names_ = repository_wizard::AddLabelledEdit(layout, kNamesEdit, QStringLiteral("&Common name:"), false).edit;
    layout->addSpacing(8);
    repository_wizard::AddText(layout, QStringLiteral("The Common Name should be the same as the hostname used by "
                                                      "Subversion clients to contact this server. Usually, it should "
                                                      "be set to the fully qualified domain name of the server."));
    repository_wizard::AddText(layout, QStringLiteral("You can enter several alternative names separated by commas if "
                                                      "the server should be accessible using different URLs."));
    repository_wizard::AddHelpLink(layout, certificate_help_links::kChangeCertificateText,
                                   HelpAddress(wizard_.GetMode()));
    UpdateOnChange(names_);
}

std::vector<std::string> CCommonNamePage::GetNames() const {
    std::vector<std::string> names;
    // Example: " a.com, ,b.com," gives "a.com", "b.com".
    for (const std::string& piece : Split(platform::FromQString(names_->text()), ",")) {
        std::string name = Trimmed(piece);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

void CCommonNamePage::OnInitDialog() {
    const std::vector<std::string> names =
        InitialCertificateNames(wizard_.GetHostCertificateInfo(), wizard_.GetServerName());
    names_->setText(platform::ToQString(JoinWith(names, ", ")));
}

void CCommonNamePage::OnSetActive() { FocusControl(names_); }

void CCommonNamePage::UpdateButtonStatus() {
    // Back only in mode 1, where the authority page comes before this one; Next only while at
    // least one name remains after parsing.
    SetWizardButtons((wizard_.GetMode() == kAuthorityMode ? platform::PSWIZB_BACK : 0u) |
                     (GetNames().empty() ? 0u : platform::PSWIZB_NEXT));
}
