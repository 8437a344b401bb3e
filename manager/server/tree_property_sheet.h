#pragma once

// "Tessaro Server Properties" style sheet: the pages are listed in a tree on the left and the
// selected page's window is shown on the right. Page windows are made on first selection and
// live until the sheet is destroyed. OK and Apply apply every modified page in tree order and
// stop at the first failure, which keeps the sheet open with that page's edits intact.

#include "manager/server/tree_property_page.h"
#include "platform/ui/dialog.h"

#include <QFrame>
#include <QString>
#include <QTreeWidget>

#include <memory>
#include <vector>

class CTreePropertySheet : public platform::Dialog {
public:
    static constexpr int kResourceId = 325;
    static constexpr int kTree = 1211;
    static constexpr int kPagePlaceholder = 1212;

    CTreePropertySheet();
    ~CTreePropertySheet() override;

    void SetTitle(const QString& title) { title_ = title; }
    /// The page selected when the sheet opens (0 the first; past the last page: the last one).
    void SetFirstPage(int index) { firstPage_ = index; }
    /// Adds a page before the sheet opens; an owned page lives as long as the sheet.
    void AddPage(const QString& title, CTreePropertyPage& page);
    void AddPage(const QString& title, std::unique_ptr<CTreePropertyPage> page);

    int PageCount() const { return static_cast<int>(entries_.size()); }
    QString PageTitle(int index) const { return entries_.at(index).title; }
    CTreePropertyPage& Page(int index) const { return *entries_.at(index).page; }
    /// The page's window; null until the page was first selected.
    QWidget* PageWindow(int index) const { return entries_.at(index).window; }
    /// The index of the page shown; -1 before the sheet opens.
    int CurrentIndex() const { return current_; }
    /// Selects page `index` in the tree, as a click on its item does.
    void SelectPage(int index);
    QTreeWidget* Tree() const { return tree_; }

    /// Applies every modified page in tree order; false at the first page that failed.
    bool ApplyAll();

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    struct Entry {
        QString title;
        CTreePropertyPage* page = nullptr;
        std::unique_ptr<CTreePropertyPage> owned;
        QWidget* window = nullptr;
    };
    void Add(Entry entry);
    void ShowPage(int index);
    void OnApplyNow();

    QString title_;
    int firstPage_ = 0;
    int current_ = -1;
    std::vector<Entry> entries_;
    QTreeWidget* tree_;
    QFrame* placeholder_;
};
