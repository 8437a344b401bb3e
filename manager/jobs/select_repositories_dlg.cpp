/*
 * Fills a multi-selection list with the server's repository names, sorted in logical order, when
 * the dialog opens. On OK it collects the selected names in row order and closes only if there is
 * at least one. Sorting is turned off on the widget, so the rows keep the order set in
 * OnInitDialog, and GetSelected reports them in that order.
 */
#include "manager/jobs/select_repositories_dlg.h"

#include "manager/client/compare.h"
#include "manager/client/model.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_text.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

CSelectRepositoriesDlg::CSelectRepositoriesDlg(CModel& model, const QString& caption, QWidget* parent)
    : Dialog(parent, kResourceId), model_(model) {
    setWindowTitle(caption);
    list_ = platform::WithId(kListId, new QListWidget(this));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSortingEnabled(false);
    auto* label = new QLabel(QStringLiteral("&Repositories:"), this);
    label->setBuddy(list_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(list_, 1);
    layout->addLayout(MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}}));
    setSizeGripEnabled(true);
    resize(320, 360);

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { UpdateOkButtonStatus(); });
    // A double-click goes through the same OnOK as the button, inside Guard, so it also closes
    // only when something is selected.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Guard([this] { OnOK(); }); });
}

void CSelectRepositoriesDlg::OnInitDialog() {
    std::vector<std::string> names = model_.ListRepositoryNames();
    std::sort(names.begin(), names.end(), LogicalLess());
    for (const std::string& name : names) list_->addItem(platform::ToQString(name));
    // NoUpdate moves the current row to the first item without selecting it, so the selection
    // starts empty.
    if (list_->count() > 0) list_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

void CSelectRepositoriesDlg::UpdateOkButtonStatus() {
    // Follows the list's selection: OK is enabled only while at least one row is selected.
    Control<QPushButton>(platform::IDOK)->setEnabled(!list_->selectedItems().isEmpty());
}

void CSelectRepositoriesDlg::OnOK() {
    selected_.clear();
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->isSelected()) selected_.push_back(platform::FromQString(list_->item(row)->text()));
    }
    // With nothing selected the dialog stays open and selected_ is left empty.
    if (selected_.empty()) return;
    EndDialog(platform::IDOK);
}
