#pragma once

// The list of replication partners on the replication tabs of the server and of a master
// repository: one "Name" column, the rows in two groups, servers authenticated by a system
// account first ("Authenticated by Active Directory"), then servers authenticated by the common
// name of their replication certificate. Within a group the rows are in natural, case-insensitive
// order of their text. A group with no rows is not shown.

#include <QTreeWidget>

#include <string>
#include <vector>

class CModel;

struct ReplicatorEntry {
    enum Kind { kAccount = 1, kCertificate = 2 };

    Kind kind = kAccount;
    /// A security identifier (kAccount) or a certificate common name (kCertificate).
    std::string value;

    /// Same kind and values equal ignoring case.
    bool SameAs(const ReplicatorEntry& other) const;
};

class CReplicatorsListCtrl final : public QTreeWidget {
public:
    static constexpr const char* kAccountGroupText = "Authenticated by Active Directory";
    static constexpr const char* kCertificateGroupText = "Authenticated by Replication Certificate";
    static constexpr const char* kCertificateGroupDisabledText = "Authenticated by Replication Certificate (Disabled)";

    /// `model` (not owned) outlives the list; it names the accounts on the managed server.
    CReplicatorsListCtrl(int id, CModel& model, QWidget* parent);

    /// Replaces every row: the accounts (security identifiers) and the common names.
    void Fill(const std::vector<std::string>& accounts, const std::vector<std::string>& commonNames);
    /// Clears the selection, inserts the entries not yet listed, then selects every given entry
    /// (new or already there), focusing and scrolling to the last. True when something was
    /// inserted, which is when the owner's page becomes modified.
    bool Add(const std::vector<ReplicatorEntry>& entries);
    /// Removes the selected rows; true when there were any.
    bool RemoveSelected();
    bool HasSelection() const;

    /// The listed accounts' security identifiers and the listed common names, in list order.
    std::vector<std::string> Accounts() const;
    std::vector<std::string> CommonNames() const;
    /// Every row, in list order.
    std::vector<ReplicatorEntry> Entries() const;
    /// The rows' texts in list order (the account names as shown), for the owner and for tests.
    std::vector<std::string> Texts() const;

    /// Whether the certificate group's header says certificate-based authentication is off.
    void SetCertificateGroupDisabled(bool disabled);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QTreeWidgetItem* Group(ReplicatorEntry::Kind kind) const;
    QTreeWidgetItem* Find(const ReplicatorEntry& entry) const;
    QTreeWidgetItem* Insert(const ReplicatorEntry& entry);
    void ShowNonEmptyGroups();
    void FitColumn();

    CModel& model_;
    QTreeWidgetItem* accounts_;
    QTreeWidgetItem* certificates_;
};
