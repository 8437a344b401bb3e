#pragma once

// The account and computer pickers. One dialog serves them all: a row of kinds to look for (the
// ones the picker class offers), a name prefix with "Find Now", the found objects in a list
// (several at a time where the class allows it), and a line that says how many were found and
// whether there are more than the list shows. A subclass says what it offers and looks the
// objects up; the caller reads the chosen values after Show answered true. Cancelling leaves
// nothing chosen.

#include "platform/ui/dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <vector>

/// One object a picker found.
struct PickedObject {
    std::string name;
    std::string detail;  ///< shown in the second column (the domain, or where a computer comes from)
    std::string value;   ///< what the caller reads: a security identifier or a host name
    int image = 0;       ///< a picture of bitmap 101
};

/// A kind of object a picker offers, as a filter the user can switch.
struct PickerKind {
    std::uint32_t flag = 0;
    QString label;
};

class CObjectPickerDlg : public platform::Dialog {
public:
    static constexpr int kKindBoxFirst = 1200;  // one check box per kind, in order
    static constexpr int kPrefixEdit = 1210;
    static constexpr int kFindNow = 1211;
    static constexpr int kResultList = 1212;
    static constexpr int kStatusText = 1213;

    /// Runs the picker modally over `owner`: true when the user chose something (read it with the
    /// subclass's getter), false when cancelled. Each run starts with nothing chosen.
    bool Show(QWidget* owner);

    /// After Show answered true: the values of the chosen objects, in list order.
    const std::vector<std::string>& ChosenValues() const { return chosen_; }
    /// The chosen objects themselves.
    const std::vector<PickedObject>& ChosenObjects() const { return chosenObjects_; }

protected:
    /// What an object search found.
    struct Found {
        std::vector<PickedObject> objects;
        bool more = false;
    };

    /// `caption`: the window title; `kinds`: the filters offered (all switched on at first);
    /// `multiple`: whether several objects may be chosen.
    CObjectPickerDlg(const QString& caption, std::vector<PickerKind> kinds, bool multiple);

    /// The objects of the `kinds` (sum of flags) whose name starts with `prefix`. May throw the
    /// console's exceptions; the dialog shows them and keeps the list empty.
    virtual Found Search(const std::string& prefix, std::uint32_t kinds) = 0;

    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    void FindNow();
    std::uint32_t CheckedKinds() const;

    std::vector<PickerKind> kinds_;
    QLineEdit* prefix_;
    QTreeWidget* list_;
    QLabel* status_;
    std::vector<PickedObject> shown_;
    std::vector<std::string> chosen_;
    std::vector<PickedObject> chosenObjects_;
};
