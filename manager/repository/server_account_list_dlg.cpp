/*
 * Implements the account list dialog behind the supervisors and admins editors. The constructor
 * builds and places the controls from a Texts record. OnInitDialog loads the caller's accounts
 * into the CAccountsListViewCtrl helper, and Add and Remove change only the helper's rows. OnOK
 * copies the rows back into the caller's vector, which is the only place that vector is written.
 * Two static Texts records give the derived dialogs their captions, notes, help links, heights and
 * label sizes.
 */
#include "manager/repository/server_account_list_dlg.h"

#include "manager/accounts/account_checks.h"
#include "manager/accounts/account_pickers.h"
#include "manager/accounts/resizable_layout.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"

#include <QFrame>
#include <QLabel>

namespace {

constexpr int kWidth = 231;
constexpr int kMargin = 7;
// 231 - 2 * 7 = 217 dialog units for every full-width control.
constexpr int kInnerWidth = kWidth - 2 * kMargin;
constexpr int kLabelLineHeight = 8;
constexpr int kNoteHeight = 26;
// The etched line above the link has no id in the template; this one only places it.
constexpr int kSeparator = 1999;

} // namespace

CServerAccountListDlg::CServerAccountListDlg(CModel& model, std::vector<std::string>& accounts,
                                             bool isDomainController, const Texts& texts)
    : Dialog(nullptr, texts.resourceId), model_(model), accounts_(accounts), isDomainController_(isDomainController),
      listed_(model) {
    setWindowTitle(QString::fromUtf8(texts.caption));
    auto* label = new QLabel(QString::fromUtf8(texts.listLabel), this);
    label->setWordWrap(true);
    list_ = platform::WithId(kAccountList, new QTreeWidget(this));
    label->setBuddy(list_);
    QPushButton* add = MakeButton(kAddButton, QStringLiteral("A&dd..."));
    QPushButton* remove = MakeButton(kRemoveButton, QStringLiteral("&Remove"));
    // Without auto-default, Enter does not press Add or Remove when one of them holds the focus.
    for (QPushButton* button : {add, remove}) button->setAutoDefault(false);
    auto* note = platform::WithId(kNote, new QLabel(QString::fromUtf8(texts.note), this));
    note->setWordWrap(true);
    auto* line = platform::WithId(kSeparator, new QFrame(this));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* help = platform::WithId(kHelpLink, new platform::HelpLink(texts.helpLink, texts.helpAddress, this));
    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));

    // From the top: the label and the list; from the bottom: OK and Cancel, the link, the line,
    // the note, and Add and Remove.
    const int listTop = kMargin + texts.labelLines * kLabelLineHeight + 3;
    const int buttonsTop = texts.height - 94;
    platform::PlaceInDialogUnits(label, kMargin, kMargin, kInnerWidth, texts.labelLines * kLabelLineHeight);
    // Supervisors (height 266, one label line): the list top is 7 + 8 + 3 = 18, the buttons are at
    // 172, and the list is 172 - 4 - 18 = 150 high. Admins (278, two lines): the list top is 26,
    // the buttons are at 184, and the list is 154 high.
    platform::PlaceInDialogUnits(list_, kMargin, listTop, kInnerWidth, buttonsTop - 4 - listTop);
    platform::PlaceInDialogUnits(add, kMargin, buttonsTop, 50, 14);
    platform::PlaceInDialogUnits(remove, kMargin + 54, buttonsTop, 50, 14);
    platform::PlaceInDialogUnits(note, kMargin, texts.height - 74, kInnerWidth, kNoteHeight);
    platform::PlaceInDialogUnits(line, kMargin, texts.height - 44, kInnerWidth, 2);
    platform::PlaceInDialogUnits(help, kMargin, texts.height - 38, kInnerWidth, 10);
    // When the dialog grows, the list takes the extra width and height. Add, Remove, the note, the
    // line and the link move down with the bottom edge, and the last three also widen.
    LayOutResizable(*this, kWidth, texts.height,
                    {{kAccountList, platform::kStretchX | platform::kStretchY},
                     {kAddButton, platform::kMoveY},
                     {kRemoveButton, platform::kMoveY},
                     {kNote, platform::kMoveY | platform::kStretchX},
                     {kSeparator, platform::kMoveY | platform::kStretchX},
                     {kHelpLink, platform::kMoveY | platform::kStretchX}});
    UpdateOnChange(list_);
    OnClicked(kAddButton, [this] { AddAccounts(); });
    // Remove acts on the helper's current selection and drops those rows.
    OnClicked(kRemoveButton, [this] { listed_.RemoveSelectedAccounts(); });
}

void CServerAccountListDlg::OnInitDialog() {
    listed_.Attach(list_);
    list_->setColumnWidth(0, kColumnWidth);
    // The rows start as the caller's accounts, in the caller's order.
    listed_.AddAccounts(accounts_);
    // An empty list has no first row, so nothing is selected and Remove starts disabled.
    if (QTreeWidgetItem* first = list_->topLevelItem(0)) {
        first->setSelected(true);
        // The Current flag only moves the current item, so the explicit selection made above
        // stays.
        list_->setCurrentItem(first, 0, QItemSelectionModel::Current);
    }
    list_->setFocus();
}

void CServerAccountListDlg::UpdateOkButtonStatus() {
    // Despite the name, this enables Remove only while at least one row is selected; OK is not
    // touched.
    Control<QPushButton>(kRemoveButton)->setEnabled(!list_->selectedItems().isEmpty());
}

void CServerAccountListDlg::AddAccounts() {
    // The picker runs inside CallServer, so a failure inside the lambda leaves the list as it was.
    CallServer(this, [this] {
        CWindowsGroupMemberPickerDlg picker(model_, isDomainController_);
        // Only a confirmed picker adds accounts, and its security identifiers are appended to the
        // helper's rows.
        if (picker.Show(this)) listed_.AddAccounts(picker.GetSids());
    });
    // The rows and selection may have changed, so Remove's state is checked again.
    UpdateOkButtonStatus();
}

void CServerAccountListDlg::OnOK() {
    // The caller's vector is replaced as a whole, in row order.
    accounts_ = listed_.GetAccounts();
    EndDialog(platform::IDOK);
}

namespace {

const CServerAccountListDlg::Texts& SupervisorsTexts() {
    // Supervisors: resource 270, height 266 dialog units, and a one-line label. As a
    // function-local static it is built once, so the reference handed to the dialog stays valid.
    static const CServerAccountListDlg::Texts texts{
        270,
        "Edit Repository Supervisors",
        "&Users allowed to connect using Zindle:",
        "Additional configuration is required: all supervisors should be manually added to the Distributed COM "
        "Users local group.",
        "<a>Learn how to get started with Zindle</a>",
        "https://help.tessaro-server.com/kb/getting-started-with-zindle",
        266,
        1,
    };
    return texts;
}

const CServerAccountListDlg::Texts& AdminsTexts() {
    // Admins: resource 271, height 278, and two label lines for the longer label text.
    static const CServerAccountListDlg::Texts texts{
        271,
        "Edit Tessaro Server Admins",
        "&Users allowed to administer this instance of Tessaro Server:",
        "Additional configuration is required to perform administrative tasks remotely: entitled users should be "
        "manually added to the Distributed COM Users local group.",
        "<a>Learn how to get started with Remote Server Administration</a>",
        "https://help.tessaro-server.com/kb/remote-server-administration",
        278,
        2,
    };
    return texts;
}

} // namespace

CRepositorySupervisorsDlg::CRepositorySupervisorsDlg(CModel& model, std::vector<std::string>& supervisors,
                                                     bool isDomainController)
    : CServerAccountListDlg(model, supervisors, isDomainController, SupervisorsTexts()) {}

CServerAdminsDlg::CServerAdminsDlg(CModel& model, std::vector<std::string>& admins, bool isDomainController)
    : CServerAccountListDlg(model, admins, isDomainController, AdminsTexts()) {}
