#pragma once

// The layout of the repository tabs that switch a list of accounts on and off (Delegation,
// Replication): the switch, the list under its label, Add and Remove at the lower right, the
// help link at the bottom; the page gets the size of the sheet's pages.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

void LayOutSwitchedList(QWidget& page, QCheckBox* enable, QLabel* label, QWidget* list, QPushButton* add,
                        QPushButton* remove, QWidget* link);
