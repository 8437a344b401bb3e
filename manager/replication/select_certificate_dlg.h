#pragma once

// The replication certificate chooser: the server's stored certificates that have a private key,
// with whom each was issued to and by, when it expires and what it may be used for. A new
// self-signed certificate can be made from here (the replication certificate wizard).

#include "manager/client/remote_settings.h"
#include "manager/replication/replication_certificate_facts.h"
#include "platform/ui/dialog.h"

#include <QTreeWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CModel;
class CMenuButton;

class CSelectCertificateDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 332;
    static constexpr int kMenuId = 334;
    static constexpr int kTitleLine = 1135;
    static constexpr int kCertificateList = 1005;
    static constexpr int kMoreActionsButton = 1299;
    static constexpr int kHelpLink = 1128;
    // Menu commands.
    static constexpr int kSelectCommand = 1;
    static constexpr int kViewCommand = 1277;
    static constexpr int kNewSelfSignedCommand = 1298;

    enum Column { kIssuedTo, kIssuedBy, kExpiration, kPurposes };

    /// `model` (not owned) outlives the dialog.
    CSelectCertificateDlg(const QString& title, const QString& prompt, CModel& model, QWidget* parent = nullptr);

    /// The row to select when the list is loaded: the certificate whose hash is `id`.
    void SetSelectedCertificate(const std::vector<std::uint8_t>& id) { preselected_ = id; }
    /// After IDOK: the chosen certificate.
    const std::optional<RemoteReplicationCertificate>& GetSelectedCertificate() const { return selected_; }

    /// Sorts by `column` as a click on its header does: ascending, reversed when it already
    /// sorts by that column.
    void SortBy(Column column);
    /// The "Issued to" texts of the rows, top to bottom.
    std::vector<std::string> RowNames() const;
    /// Runs a command of menu 334 as the menus do.
    void RunCommand(int command);

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    struct Row {
        RemoteReplicationCertificate certificate;
        ReplicationCertificateFacts facts;
    };

    /// Reads the store; keeps the certificates with a private key that can be decoded.
    void Load();
    void ShowRows();
    void Select(const std::vector<std::uint8_t>& id);
    const Row* SelectedRow() const;
    void ShowContextMenu(const QPoint& position);
    void ViewCertificate();
    void NewSelfSigned();

    CModel& model_;
    QTreeWidget* list_;
    CMenuButton* moreActions_;
    std::vector<Row> rows_;
    Column sortColumn_ = kIssuedTo;
    bool ascending_ = true;
    std::optional<std::vector<std::uint8_t>> preselected_;
    std::optional<RemoteReplicationCertificate> selected_;
};
