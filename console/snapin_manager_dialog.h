#pragma once

// "Add or Remove Snap-ins": the registered standalone snap-ins and the console's parent nodes
// (under which namespace extensions appear) on the left, the console's top-level items on the
// right. Changes are collected and applied by Apply, after the dialog was accepted.

#include "platform/mmc/headless/headless_console.h"

#include <QDialog>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace console {

class SnapinManagerDialog final : public QDialog {
public:
    SnapinManagerDialog(platform::HeadlessConsole& console, QWidget* parent = nullptr);

    /// Removes the items taken out and adds the new ones, in list order. A snap-in that cannot
    /// be added is reported; the others are still applied. False when anything failed.
    bool Apply();

    QListWidget* availableList() const { return available_; }
    QListWidget* selectedList() const { return selected_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QLineEdit* computerEdit() const { return computer_; }
    QLabel* aboutLabel() const { return about_; }

private:
    struct Choice {
        bool parentNode = false;
        CLSID clsid;
        GUID nodeType;
        QString name;
    };
    struct Entry {
        bool existing = false;
        HSCOPEITEM item = 0;
        Choice choice;
        std::string computer;
    };
    void AddChosen();
    void RemoveChosen();
    void ShowAbout();
    void Refill();

    platform::HeadlessConsole& console_;
    std::vector<Choice> choices_;
    std::vector<Entry> entries_;
    std::vector<HSCOPEITEM> removed_;
    QListWidget* available_ = nullptr;
    QListWidget* selected_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLineEdit* computer_ = nullptr;
    QLabel* about_ = nullptr;
};

} // namespace console
