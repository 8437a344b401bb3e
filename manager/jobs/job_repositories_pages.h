#pragma once

// The "Repositories" tab of a job's property sheet: all repositories, or the listed ones. "A&dd..."
// picks more from the server's repositories (CSelectRepositoriesDlg), "&Remove" drops the
// selected rows. Apply refuses "These repositories" with an empty list; otherwise it sends the
// all-flag and the names (none with all repositories).

#include "manager/jobs/job_property_page.h"

#include <cstdint>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;
class QRadioButton;

class CJobRepositoriesPage : public CJobPropertyPage {
public:
    static constexpr int kAllRadio = 1238;
    static constexpr int kTheseRadio = 1239;
    static constexpr int kList = 1235;
    static constexpr int kAddButton = 1236;
    static constexpr int kRemoveButton = 1007;

    /// The names listed on the page, in list order.
    std::vector<std::string> ListedNames() const;

protected:
    struct Texts {
        QString heading;         ///< "Repositories to backup:"
        QString pickerCaption;   ///< "Add repositories to backup"
        std::uint32_t emptyListId; ///< the string refusing an empty list
        const char* helpText;
        const char* helpAddress;
    };

    CJobRepositoriesPage(int id, IcJobPropertySheet& sheet, const Texts& texts);

    void Load() override;
    int ApplyChanges() override;
    void UpdateButtonStatus() override;

private:
    void OnAdd();
    void OnRemove();

    Texts texts_;
    QRadioButton* all_;
    QRadioButton* these_;
    QListWidget* list_;
    QPushButton* add_;
    QPushButton* remove_;
};

class CBackupJobRepositoriesPage final : public CJobRepositoriesPage {
public:
    static constexpr int kPageId = 313;
    explicit CBackupJobRepositoriesPage(IcBackupJobPropertySheet& sheet);
};

class CVerifyJobRepositoriesPage final : public CJobRepositoriesPage {
public:
    static constexpr int kPageId = 322;
    explicit CVerifyJobRepositoriesPage(IcVerifyJobPropertySheet& sheet);
};
