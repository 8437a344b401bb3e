#pragma once

// The list control of the account dialogs: one "Name" column, whole-row selection, several rows
// at a time, the pictures of bitmap 101.

#include <QTreeWidget>

/// Gives an existing list that shape.
void SetUpAccountList(QTreeWidget* list);
/// A new list of that shape with id `id`, child of `parent`.
QTreeWidget* MakeAccountList(QWidget* parent, int id);
