/*
 * Stacks a switchable list page top to bottom: the checkbox, a gap, the label, the list taking all
 * extra height, a right-aligned Add/Remove row, a gap, then the link. The page's initial
 * dialog-unit size becomes its minimum.
 */
#include "manager/replication/switched_list_layout.h"

#include "platform/ui/dialog_units.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

void LayOutSwitchedList(QWidget& page, QCheckBox* enable, QLabel* label, QWidget* list, QPushButton* add,
                        QPushButton* remove, QWidget* link) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    auto* layout = new QVBoxLayout(&page);
    layout->addWidget(enable);
    layout->addSpacing(6);
    layout->addWidget(label);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    layout->addSpacing(6);
    layout->addWidget(link);
    platform::ResizeInDialogUnits(&page, 232, 235);
    page.setMinimumSize(page.size());
}
