/*
 * Implements the Upgrade Repositories dialog: a checkable three-column list of the server's
 * repositories, sorted by name. A repository whose format is below the latest for its type starts
 * checked. OnInitDialog fills the list through the model and, when that fails, closes the dialog
 * once its modal loop runs. OK is enabled only while a row is checked. OnOK upgrades the checked
 * repositories in row order, stops at the first failure, and reports how many were upgraded.
 */
#include "manager/repository/upgrade_repositories_dlg.h"

#include "manager/accounts/account_checks.h"
#include "manager/accounts/resizable_layout.h"
#include "manager/client/compare.h"
#include "manager/client/error_presentation.h"
#include "manager/repository/repository_type_text.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"

#include <QHeaderView>
#include <QLabel>
#include <QStyle>

#include <algorithm>

namespace {

constexpr std::uint32_t kUpgradedText = 124;
constexpr const char* kUnavailable = "unavailable";

enum Column { kNameColumn, kTypeColumn, kFormatColumn };

// A repository without a known format number shows "unavailable".
QString FormatText(const RemoteRepositoryInfo& info) {
    return info.formatNumber ? QString::number(*info.formatNumber) : QString::fromLatin1(kUnavailable);
}

// `pixels`, or wider where the list's font needs more room for `widest`.
int FittingWidth(const QTreeWidget& list, int pixels, const QString& widest) {
    // Both sides of the text get the focus-frame margin, plus 8 pixels. If "HALYX (master)"
    // measures 95 pixels with a 2-pixel margin, the need is 95 + 4 + 8 = 107, so the column
    // becomes wider than 100.
    const int margins = 2 * list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 8;
    return std::max(pixels, list.fontMetrics().horizontalAdvance(widest) + margins);
}

bool IsChecked(const QTreeWidgetItem* item) { return item->checkState(kNameColumn) == Qt::Checked; }

} // namespace

CUpgradeRepositoriesDlg::CUpgradeRepositoriesDlg(CModel& model) : Dialog(nullptr, kResourceId), model_(model) {
    setWindowTitle(QStringLiteral("Upgrade Repositories"));
    auto* label = new QLabel(QStringLiteral("Select &repositories to upgrade:"), this);
    list_ = platform::WithId(kRepositoryList, new QTreeWidget(this));
    label->setBuddy(list_);
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSortingEnabled(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Format")});
    // With sorting off and the headers not clickable, the rows keep the name order that Fill
    // produces.
    list_->header()->setSectionsClickable(false);
    list_->header()->setStretchLastSection(false);
    list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->setColumnWidth(kNameColumn, 270);
    // "HALYX (master)" sets the width of the Type column, and "unavailable" sets the width of the
    // Format column.
    list_->setColumnWidth(kTypeColumn, FittingWidth(*list_, 100, QStringLiteral("HALYX (master)")));
    list_->setColumnWidth(kFormatColumn, FittingWidth(*list_, 70, QString::fromLatin1(kUnavailable)));
    auto* note = platform::WithId(
        kNote, new QLabel(QStringLiteral("Selected repositories will be upgraded to the latest Subversion repository "
                                         "format. After upgrade you will be unable to host these repositories using "
                                         "older versions of the server."),
                          this));
    note->setWordWrap(true);
    MakeButton(platform::IDOK, QStringLiteral("OK"));
    MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));
    platform::PlaceInDialogUnits(label, 7, 7, 311, 8);
    platform::PlaceInDialogUnits(list_, 7, 18, 311, 130);
    platform::PlaceInDialogUnits(note, 7, 153, 311, 18);
    LayOutResizable(*this, 325, 200,
                    {{kRepositoryList, platform::kStretchX | platform::kStretchY},
                     {kNote, platform::kStretchX | platform::kMoveY}});
    connect(list_, &QTreeWidget::itemChanged, this, [this] { Guard([this] { UpdateOkButtonStatus(); }); });
}

void CUpgradeRepositoriesDlg::OnInitDialog() {
    // The owner handed to CallServer is the parent widget when there is one, else the dialog
    // itself.
    QWidget* owner = parentWidget() ? parentWidget() : this;
    const bool filled = CallServer(owner, [this] { Fill(); });
    // Ending inside the set-up would be undone by the modal loop that starts after it.
    if (!filled) QMetaObject::invokeMethod(this, [this] { EndDialog(platform::IDCANCEL); }, Qt::QueuedConnection);
}

void CUpgradeRepositoriesDlg::Fill() {
    std::vector<RemoteRepositoryInfo> repositories = model_.ListRepositories();
    std::vector<bool> outdated;
    for (const RemoteRepositoryInfo& info : repositories) {
        // A row is outdated only when both its type and its format are known and the format is
        // below the latest for that type. For example, format 4 against a latest of 7 is checked.
        outdated.push_back(info.type && info.formatNumber &&
                           static_cast<std::int64_t>(*info.formatNumber) <
                               model_.GetLatestFormatNumber(static_cast<std::uint32_t>(*info.type)));
    }
    // Sorting indices instead of the records keeps outdated[i] matched with repositories[i]. The
    // sort is stable, so names that compare equal keep the server's order.
    std::vector<std::size_t> order(repositories.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return CompareLogical(repositories[a].name, repositories[b].name) < 0;
    });
    // While items are added, itemChanged is blocked, so the OK state is not recomputed for each
    // row; the blocker releases when Fill returns.
    const QSignalBlocker quiet(list_);
    for (const std::size_t i : order) {
        const RemoteRepositoryInfo& info = repositories[i];
        // A repository of unknown type shows "unavailable" in the Type column.
        const std::string type = info.type ? RepositoryTypeText(info.type) : kUnavailable;
        auto* item = new QTreeWidgetItem(list_, {platform::ToQString(info.name), platform::ToQString(type), FormatText(info)});
        // Rows become checkable here, with the check box in the Name column.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(kNameColumn, outdated[i] ? Qt::Checked : Qt::Unchecked);
    }
}

std::vector<std::string> CUpgradeRepositoriesDlg::GetCheckedRepositories() const {
    std::vector<std::string> names;
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        // Collects the names of the checked rows, top to bottom.
        if (IsChecked(list_->topLevelItem(row))) names.push_back(platform::FromQString(list_->topLevelItem(row)->text(kNameColumn)));
    }
    return names;
}

void CUpgradeRepositoriesDlg::UpdateOkButtonStatus() {
    // OK is enabled only while at least one row is checked.
    Control<QPushButton>(platform::IDOK)->setEnabled(!GetCheckedRepositories().empty());
}

void CUpgradeRepositoriesDlg::OnOK() {
    int upgraded = 0;
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list_->topLevelItem(row);
        if (!IsChecked(item)) continue;
        const std::string name = platform::FromQString(item->text(kNameColumn));
        // A failure returns with the dialog still open. Rows already upgraded have been unchecked,
        // so a second OK does not repeat them. If A, B and C are checked and B fails, only A is
        // unchecked.
        if (!CallServer(this, [&] { model_.UpgradeRepository(name); })) return;
        // Signals are not blocked here, so unchecking raises itemChanged, and OK's state follows
        // the remaining checks.
        item->setCheckState(kNameColumn, Qt::Unchecked);
        ++upgraded;
    }
    // Message 124 gets the count as its insert and is shown only when at least one repository was
    // upgraded.
    if (upgraded > 0) ShowMessage(platform::AsHandle(this), platform::MB_OK | platform::MB_ICONINFORMATION, kUpgradedText, upgraded);
    EndDialog(platform::IDOK);
}
