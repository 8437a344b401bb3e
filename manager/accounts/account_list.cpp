/*
 * Gives each account dialog list the same single-column, multi-row shape; MakeAccountList only
 * adds a new list with a control id before applying it.
 */
#include "manager/accounts/account_list.h"

#include "platform/ui/control_id.h"

#include <QHeaderView>

void SetUpAccountList(QTreeWidget* list) {
    list->setColumnCount(1);
    list->setHeaderLabels({QStringLiteral("Name")});
    // The column does not stretch, so callers size it themselves.
    list->header()->setStretchLastSection(false);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setIconSize(QSize(16, 16));
    list->setUniformRowHeights(true);
}

QTreeWidget* MakeAccountList(QWidget* parent, int id) {
    auto* list = platform::WithId(id, new QTreeWidget(parent));
    SetUpAccountList(list);
    return list;
}
