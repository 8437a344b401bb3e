#include "manager/accounts/choose_user_group.h"

#include "manager/accounts/account_checks.h"
#include "manager/accounts/account_images.h"
#include "manager/accounts/account_list.h"
#include "manager/accounts/resizable_layout.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QCollator>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

QTreeWidgetItem* MakeHeading(QTreeWidget* list, const QString& text) {
    auto* heading = new QTreeWidgetItem(list, {text});
    heading->setFlags(Qt::ItemIsEnabled);
    QFont bold = heading->font(0);
    bold.setBold(true);
    heading->setFont(0, bold);
    heading->setForeground(0, list->palette().brush(QPalette::Link));
    return heading;
}

void Fill(QTreeWidgetItem* heading, std::vector<std::string> names, int image) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return collator.compare(platform::ToQString(a), platform::ToQString(b)) < 0;
    });
    const QIcon icon = AccountImage(image);
    for (const std::string& name : names) {
        auto* row = new QTreeWidgetItem(heading, {platform::ToQString(name)});
        row->setIcon(0, icon);
    }
    heading->setHidden(heading->childCount() == 0);
    heading->setExpanded(true);
}

} // namespace

CChooseUserGroup::CChooseUserGroup(CModel& model) : Dialog(nullptr), model_(model) {
    setWindowTitle(QStringLiteral("Choose User or Group"));
    list_ = MakeAccountList(this, kAccountList);
    list_->setItemsExpandable(false);
    list_->setIndentation(0);
    groups_ = MakeHeading(list_, QStringLiteral("Groups"));
    users_ = MakeHeading(list_, QStringLiteral("Users"));
    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
    platform::PlaceInDialogUnits(list_, 7, 7, 186, 145);
    LayOutResizable(*this, 200, 180, {{kAccountList, platform::kStretchX | platform::kStretchY}});
    UpdateOnChange(list_);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!(item->flags() & Qt::ItemIsSelectable)) return;
        item->setSelected(true);
        PressButton(platform::IDOK);
    });
}

void CChooseUserGroup::OnInitDialog() {
    FitColumn();
    CallServer(this, [this] {
        std::vector<std::string> groups = model_.ListGroups();
        std::vector<std::string> users = model_.ListUsers();
        Fill(groups_, std::move(groups), kAccountGroupImage);
        Fill(users_, std::move(users), kAccountUserImage);
    });
}

void CChooseUserGroup::UpdateOkButtonStatus() {
    Control<QPushButton>(platform::IDOK)->setEnabled(!list_->selectedItems().isEmpty());
}

void CChooseUserGroup::OnOK() {
    chosen_.clear();
    for (const auto& [heading, kind] : {std::pair{groups_, RemoteAccountKind::Group}, std::pair{users_, RemoteAccountKind::User}}) {
        for (int row = 0; row < heading->childCount(); ++row) {
            const QTreeWidgetItem* item = heading->child(row);
            if (item->isSelected()) chosen_.push_back({kind, platform::FromQString(item->text(0))});
        }
    }
    EndDialog(platform::IDOK);
}

void CChooseUserGroup::resizeEvent(QResizeEvent* event) {
    Dialog::resizeEvent(event);
    FitColumn();
}

void CChooseUserGroup::FitColumn() {
    const int client = list_->width() - 2 * list_->frameWidth();
    const int scrollBar = list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    list_->setColumnWidth(0, std::max(kMinimumColumnWidth, client - scrollBar - 5));
}
