#pragma once

// "Certificate": the server's HTTPS certificate in the server property sheet, and the wizards
// that replace it. A wizard leaves a pending change (a self-signed certificate to create, or a
// certificate text to import); Apply hands it to the server and restarts the running web server.

#include "manager/certificates/certificate_info.h"
#include "manager/certificates/ssl_wizard_host.h"
#include "manager/server/server_property_sheet_interface.h"
#include "manager/server/tree_property_page.h"
#include "platform/ui/static_text_with_icon.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>

class CModel;

class CSSLCertificatePage final : public CTreePropertyPage, public IcSSLWizardHost {
public:
    static constexpr int kResourceId = 218;
    static constexpr int kMenuId = 340;
    static constexpr int kIssuedTo = 1049;
    static constexpr int kIssuedBy = 1050;
    static constexpr int kValidFrom = 1051;
    static constexpr int kValidTo = 1052;
    static constexpr int kThumbprint = 1023;
    static constexpr int kViewButton = 1138;
    static constexpr int kChangeButton = 1058;
    static constexpr int kNotUsedWarning = 1091;

    // Menu commands, each starting its wizard mode.
    static constexpr int kSelfSignedCommand = 1059;
    static constexpr int kRequestCommand = 1060;
    static constexpr int kCompleteCommand = 1061;
    static constexpr int kImportCommand = 1062;
    static constexpr int kAuthorityCommand = 1302;

    /// What a wizard left for Apply.
    enum class PendingChange { None = 0, CreateSelfSigned = 1, ImportText = 2, ImportObtainedText = 3 };

    /// `model` and `sheet` (not owned) outlive the page.
    CSSLCertificatePage(CModel& model, IcServerPropertySheet& sheet);

    QWidget* Create(QWidget* parent) override;
    void OnActivate() override;
    int Apply() override;

    /// Runs the wizard of a menu command over the sheet.
    void RunCommand(int command);
    PendingChange GetPendingChange() const { return pending_; }

    // IcSSLWizardHost
    std::string GetServerName() override { return sheet_.GetServerName(); }
    CertificateInfo GetCertificateInfo() override { return info_; }
    void SetCertificateText(const std::string& text) override;
    std::uint32_t ValidateCertificate(const std::string& text) override;
    void CreateSelfSigned(const RemoteCertificateSubject& subject) override;
    std::string CreateRequest(const RemoteCertificateSubject& subject) override;
    std::vector<RemoteAcmeDirectory> ListAuthorities() override;
    void ObtainFromAuthority(const RemoteCertificateSubject& subject, const std::string& authority) override;

    /// The thumbprint text: upper-case hexadecimal byte pairs joined by ":".
    static std::string ThumbprintText(const std::string& certificateText);

private:
    /// Reads the server's certificate (a failure is shown), shows it, nothing pending.
    void ShowServerCertificate();
    /// Pending change none, the server's certificate read.
    void Load();
    void Show();
    void Changed();
    void ShowChangeMenu();
    void ViewCertificate();

    CModel& model_;
    IcServerPropertySheet& sheet_;
    QWidget* window_ = nullptr;
    QLineEdit* issuedTo_ = nullptr;
    QLineEdit* issuedBy_ = nullptr;
    QLineEdit* validFrom_ = nullptr;
    QLineEdit* validTo_ = nullptr;
    QPlainTextEdit* thumbprint_ = nullptr;
    QPushButton* view_ = nullptr;
    QPushButton* change_ = nullptr;
    platform::CStaticTextWithIcon* warning_ = nullptr;

    CertificateInfo info_;
    PendingChange pending_ = PendingChange::None;
    std::string pendingText_;
    RemoteCertificateSubject pendingSubject_;
};
