#pragma once

// The console's main window: the scope tree on the left; on the right the description bar over
// the result pane (a list with columns, the message view or the HTML view); the snap-ins'
// toolbars; the Action menu and context menus built from the snap-ins' entries and the verbs
// Refresh (F5), Delete (Del) and Rename (F2); the status bar.
//
// The window shows a HeadlessConsole's view 1 and drives it: every user action becomes a call on
// the console, and every change the console reports is shown at the next turn of the event
// loop (or at once with SyncNow).

#include "console/image_cache.h"
#include "platform/mmc/headless/headless_console.h"
#include "platform/ui/html_browser.h"

#include <QMainWindow>
#include <QString>
#include <map>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPoint;
class QStackedWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace console {

inline constexpr char kProgramName[] = "Tessaro Console";
inline constexpr char kDocumentSuffix[] = "tsc";

class ConsoleWindow final : public QMainWindow, public platform::ConsoleObserver {
public:
    /// `console` (not owned) must outlive the window; the window becomes its observer and the
    /// owner of the snap-ins' modal windows.
    explicit ConsoleWindow(platform::HeadlessConsole& console, QWidget* parent = nullptr);
    ~ConsoleWindow() override;

    platform::HeadlessConsole& console() { return console_; }
    platform::HeadlessView& view() { return console_.View(viewId_); }

    /// Replaces the document with the file's (asking first to save a changed one when `ask`).
    /// Failures and snap-ins that could not be loaded are shown; a failed open keeps the document.
    bool OpenDocument(const QString& path, bool ask = true);
    /// Saves to `path`; failures are shown and keep the changed mark.
    bool SaveDocument(const QString& path);
    /// Save to the current file, or Save As when there is none.
    bool Save();
    bool SaveAs();
    /// Asks whether to save a changed document; false when the user cancels (or saving failed).
    bool MaybeSave();
    void NewDocument(bool ask = true);
    const QString& documentPath() const { return documentPath_; }
    /// Runs the Add/Remove Snap-in dialog modally and applies it.
    void ManageSnapins();

    /// Shows every pending change of the console now.
    void SyncNow();
    /// A new menu with the entries and verbs of the view's current item.
    QMenu* CreateContextMenu(QWidget* parent);
    /// Pops up the current item's context menu (through the modal runner) and runs the choice.
    void RunContextMenu(const QPoint& globalPos);

    // The parts, for tests and screenshots.
    QTreeWidget* scopeTree() const { return tree_; }
    QTreeWidget* resultList() const { return list_; }
    QTextBrowser* htmlView() const { return html_; }
    QWidget* messagePage() const { return messagePage_; }
    QLabel* messageTitle() const { return messageTitle_; }
    QLabel* messageBody() const { return messageBody_; }
    QLabel* descriptionBar() const { return descriptionBar_; }
    QStackedWidget* resultPane() const { return stack_; }
    QMenu* actionMenu() const { return actionMenu_; }
    QAction* refreshAction() const { return refresh_; }
    QAction* deleteAction() const { return delete_; }
    QAction* renameAction() const { return rename_; }
    const std::vector<QToolBar*>& snapinToolbars() const { return toolbars_; }
    QTreeWidgetItem* TreeItem(HSCOPEITEM item) const;
    QTreeWidgetItem* RowItem(HRESULTITEM row) const;
    /// Starts editing the current item's label (the Rename verb).
    void StartRename();

    // platform::ConsoleObserver
    void TreeChanged() override;
    void ScopeItemExpansion(HSCOPEITEM item, bool expand) override;
    void ViewChanged(int view) override;
    void DocumentChanged() override;
    void Problem(const std::string& text) override;
    void OpenExternally(const std::string& url) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildPanes();
    void ScheduleSync();
    void SyncTree();
    void SyncChildren(HSCOPEITEM handle, QTreeWidgetItem* item);
    void SyncTreeItem(HSCOPEITEM handle, QTreeWidgetItem* item);
    void ForgetTreeItems(QTreeWidgetItem* item);
    void SyncResultPane();
    void SyncList();
    void SyncToolbars();
    void SyncVerbs();
    void SyncTitle();
    void FillMenu(QMenu* menu);
    QIcon ScopeIcon(const platform::ScopeItemInfo& info, bool open);
    QIcon RowIcon(const platform::ResultRow& row);
    void ShowError(const std::string& text);
    /// The file chosen in an Open or Save As dialog; empty when cancelled.
    QString AskForPath(bool save);
    void RowEdited(QTreeWidgetItem* item);
    void ScopeItemEdited(QTreeWidgetItem* item);

    platform::HeadlessConsole& console_;
    int viewId_ = 1;
    QString documentPath_;
    ImageCache images_;
    bool syncScheduled_ = false;
    bool syncing_ = false;
    std::vector<std::pair<HSCOPEITEM, bool>> expansions_;

    QTreeWidget* tree_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    platform::HtmlBrowser* html_ = nullptr;
    QWidget* messagePage_ = nullptr;
    QLabel* messageIcon_ = nullptr;
    QLabel* messageTitle_ = nullptr;
    QLabel* messageBody_ = nullptr;
    QLabel* descriptionBar_ = nullptr;
    QMenu* actionMenu_ = nullptr;
    QAction* refresh_ = nullptr;
    QAction* delete_ = nullptr;
    QAction* rename_ = nullptr;
    QAction* showDescriptionBar_ = nullptr;
    std::vector<QToolBar*> toolbars_;
    std::string toolbarSignature_;
    std::string listSignature_;
    std::string shownHtml_;
    std::string shownBase_;
    std::map<HSCOPEITEM, QTreeWidgetItem*> treeItems_;
    std::map<HRESULTITEM, QTreeWidgetItem*> rowItems_;
};

} // namespace console
