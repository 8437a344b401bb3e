#pragma once

#include "manager/certificates/certificate_wizard_interface.h"
#include "platform/ui/base_property_page.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <string>

/// Mode 2, the last page: the request the server created, to be saved to a file or copied and
/// sent to a certification authority. Finish leaves nothing pending on the certificate page.
class CRequestContentPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kRequestBox = 1071;
    static constexpr int kSaveButton = 1072;
    static constexpr int kCopyButton = 1073;

    /// `wizard` (not owned) outlives the page.
    explicit CRequestContentPage(IcCertificateWizard& wizard);

protected:
    void OnSetActive() override;

private:
    void Save();
    void Copy();

    IcCertificateWizard& wizard_;
    QPlainTextEdit* box_;
    QPushButton* save_;
    /// The request as shown, with CR LF line ends; what is copied and saved.
    std::string shown_;
};
