/*
 * Fills the server model with seven users, a group devs holding bob, and a repository proj with
 * /trunk and /trunk/src, then opens the Security page on any location inside a property sheet.
 * Open builds a fresh host, page and sheet on every call and destroys the previous ones, so a
 * pointer into an earlier page must not outlive the next Open. Row, Rows, Select, Radio, Click and
 * Apply all act on the page last opened and need Open first.
 */
#pragma once

// The Security page in a property sheet over the real provider: users, a group and a repository
// with nested folders, a page on any location, and the page's rows read as text.

#include "manager/accounts/account_display_name.h"
#include "manager/accounts/add_permission_dlg.h"
#include "manager/accounts/model_security_page_host.h"
#include "manager/accounts/security_page.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/property_sheet.h"
#include "tests/manager/accounts/accounts_fixture.h"

#include <QRadioButton>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace accounts_test {

inline const RemoteAccount kEveryone{RemoteAccountKind::Everyone, ""};
inline RemoteAccount User(const std::string& name) { return {RemoteAccountKind::User, name}; }
inline RemoteAccount Group(const std::string& name) { return {RemoteAccountKind::Group, name}; }
// Lets a test name the accounts to pick when the add dialog runs modally.
inline platform::ModalHandler ChooseInAddDialog(std::vector<std::string> names) {
    return ChooseRows<CAddPermissionDlg>(std::move(names));
}
inline RemoteAccessRule Rule(RemoteAccount account, RemoteAccessLevel level) { return {std::move(account), level}; }

class SecurityPageTest : public AccountsTest {
protected:
    SecurityPageTest() {
        for (const char* name : {"alice", "bob", "carl", "dave", "erin", "frank", "gina"}) model_->CreateUser(name, "Secret#9");
        model_->CreateGroup("devs", {{RemoteMemberKind::User, "bob"}});
        model_->CreateRepository("proj", false);
        model_->CreateFolders("proj", {"/trunk", "/trunk/src"}, "folders");
    }

    /// Opens a page on `location` in a sheet, as the console would.
    CSecurityPage& Open(RemotePermissionLocation location, DistributedRole role = DistributedRole::None,
                        std::uint32_t activeSet = 0) {
        // Each call replaces host, page and sheet; the page reads rules through the host and names
        // each identifier with AccountDisplayName.
        host_ = std::make_unique<CModelSecurityPageHost>(*model_, std::move(location), model_->GetServerSettings(),
                                                         role, activeSet);
        page_ = std::make_unique<CSecurityPage>(*host_, [this](const std::string& sid) {
            return AccountDisplayName(*model_, sid);
        });
        sheet_ = std::make_unique<platform::PropertySheet>();
        sheet_->AddPage(*page_);
        sheet_->PrepareModal();
        return *page_;
    }

    // First row whose name column equals name exactly, or nullptr.
    QTreeWidgetItem* Row(const std::string& name) const {
        QTreeWidget* list = page_->VisibleList();
        for (int index = 0; index < list->topLevelItemCount(); ++index)
            if (list->topLevelItem(index)->text(0).toStdString() == name) return list->topLevelItem(index);
        return nullptr;
    }
    /// "name: level" for every row, in list order.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        QTreeWidget* list = page_->VisibleList();
        for (int index = 0; index < list->topLevelItemCount(); ++index) {
            const QTreeWidgetItem* item = list->topLevelItem(index);
            rows.push_back(item->text(0).toStdString() + ": " + item->text(1).toStdString());
        }
        return rows;
    }
    // Clears the selection first so only the named rows end selected; a missing row stops this
    // helper, but a fatal assertion inside a helper does not end the calling test.
    void Select(std::initializer_list<const char*> names) {
        page_->VisibleList()->clearSelection();
        for (const char* name : names) {
            QTreeWidgetItem* item = Row(name);
            ASSERT_NE(item, nullptr) << name;
            item->setSelected(true);
        }
    }
    QRadioButton* Radio(int id) const { return page_->Control<QRadioButton>(id); }
    void Click(int id) const { page_->Control<QAbstractButton>(id)->click(); }
    void Apply() { sheet_->Press(platform::SheetButton::ApplyNow); }

    std::unique_ptr<CModelSecurityPageHost> host_;
    std::unique_ptr<CSecurityPage> page_;
    std::unique_ptr<platform::PropertySheet> sheet_;
};

} // namespace accounts_test
