/*
 * Shows a headless console in a Qt main window: a scope tree on the left, a description bar over a
 * stack of result list, message page and HTML page on the right, plus snap-in toolbars and menus.
 * The window registers as the console's observer, and each notification and each user action
 * passed to view() or console_ ends in ScheduleSync. ScheduleSync folds these calls into one
 * SyncNow on the next event-loop turn, which redraws the tree, result pane, toolbars, verbs and
 * title from the console's state. While syncing_ is set, widget signals raised by that redraw are
 * not sent back to the console. Signatures let an unchanged list or toolbar set stay as it is. The
 * document commands route opening, saving and closing through MaybeSave.
 */
#include "console/console_window.h"

#include "console/html_loader.h"
#include "console/snapin_manager_dialog.h"
#include "platform/base/presenter.h"
#include "platform/base/text_format.h"
#include "platform/ui/control_id.h"
#include "platform/ui/html_browser.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/url_opener.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace console {

namespace {

// Item data role holding the console handle of a tree item or result row; every handler reads it
// back to address the console.
constexpr int kHandleRole = Qt::UserRole;
// Indexes of the pages in stack_: BuildPanes inserts the widgets at these indexes and
// SyncResultPane switches by them.
constexpr int kListPage = 0;
constexpr int kMessagePage = 1;
constexpr int kHtmlPage = 2;
// Menu action ids: the verbs, then the snap-in entries in the order built.
constexpr int kRefreshId = 1;
constexpr int kDeleteId = 2;
constexpr int kRenameId = 3;
// Context-menu entries are numbered from 100 upward so they never share an id with the three
// verbs; RunContextMenu finds actions by these ids.
constexpr int kFirstEntryId = 100;

QString Text(const std::string& text) { return QString::fromStdString(text); }

/// Flags of a toolbar or list for change detection.
void Append(std::string& signature, const std::string& part) {
    // Putting each part's length in front keeps the joined string unambiguous: parts "a","bc" give
    // "1:a2:bc" while "ab","c" give "2:ab1:c".
    signature += std::to_string(part.size());
    signature += ':';
    signature += part;
}

} // namespace

ConsoleWindow::ConsoleWindow(platform::HeadlessConsole& console, QWidget* parent)
    : QMainWindow(parent), console_(console) {
    // Registration comes first so changes made during construction reach this window; the
    // destructor undoes it so the console stops calling into a destroyed window.
    console_.SetObserver(this);
    console_.SetMainWindow(static_cast<QWidget*>(this));
    console_.SetHtmlLoader(LoadHtmlAddress);
    viewId_ = console_.ActiveView();
    BuildPanes();
    BuildMenus();
    resize(900, 600);
    // Synchronises directly instead of scheduling, so the window has content before it is first
    // shown.
    SyncNow();
}

ConsoleWindow::~ConsoleWindow() {
    console_.SetObserver(nullptr);
    console_.SetMainWindow(nullptr);
}

void ConsoleWindow::BuildPanes() {
    auto* splitter = new QSplitter(this);
    tree_ = new QTreeWidget(splitter);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    // With edit triggers off, editing starts only through StartRename, which calls editItem.
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter reports focus changes to the view; see eventFilter.
    tree_->installEventFilter(this);

    auto* right = new QWidget(splitter);
    auto* layout = new QVBoxLayout(right);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    descriptionBar_ = new QLabel(right);
    descriptionBar_->setFrameShape(QFrame::StyledPanel);
    descriptionBar_->setContentsMargins(6, 3, 6, 3);
    descriptionBar_->setTextFormat(Qt::PlainText);
    // Stays hidden until SyncResultPane has a description to show.
    descriptionBar_->hide();
    layout->addWidget(descriptionBar_);
    stack_ = new QStackedWidget(right);
    layout->addWidget(stack_, 1);

    list_ = new QTreeWidget(stack_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->header()->setSectionsClickable(true);
    list_->header()->setStretchLastSection(false);
    list_->installEventFilter(this);
    stack_->insertWidget(kListPage, list_);

    messagePage_ = new QWidget(stack_);
    auto* messageLayout = new QHBoxLayout(messagePage_);
    messageIcon_ = new QLabel(messagePage_);
    messageIcon_->setAlignment(Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    messageTitle_ = new QLabel(messagePage_);
    QFont titleFont = messageTitle_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    messageTitle_->setFont(titleFont);
    messageTitle_->setTextFormat(Qt::PlainText);
    messageTitle_->setWordWrap(true);
    messageBody_ = new QLabel(messagePage_);
    messageBody_->setTextFormat(Qt::PlainText);
    messageBody_->setWordWrap(true);
    messageBody_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(messageTitle_);
    texts->addWidget(messageBody_);
    texts->addStretch(1);
    messageLayout->addWidget(messageIcon_, 0, Qt::AlignTop);
    messageLayout->addLayout(texts, 1);
    stack_->insertWidget(kMessagePage, messagePage_);

    // Links clicked in the HTML page go to the view, which may change the result pane, so a sync
    // follows.
    html_ = new platform::HtmlBrowser([this](const std::string& url) {
        view().ClickLink(url);
        ScheduleSync();
    });
    stack_->insertWidget(kHtmlPage, html_);

    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 640});
    setCentralWidget(splitter);
    // Creates the status bar now so it exists before the first message.
    statusBar();

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        // Selection changes made by the sync itself are not forwarded, so the console's own state
        // is not echoed back into it.
        if (syncing_ || !current) return;
        view().Select(current->data(0, kHandleRole).toLongLong());
        ScheduleSync();
    });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (syncing_) return;
        console_.Expand(item->data(0, kHandleRole).toLongLong());
        ScheduleSync();
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (syncing_) return;
        console_.Collapse(item->data(0, kHandleRole).toLongLong());
    });
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (!syncing_) ScopeItemEdited(item);
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The right-clicked item becomes current, which through currentItemChanged selects it in
        // the view before the menu is built for it.
        if (QTreeWidgetItem* item = tree_->itemAt(at)) tree_->setCurrentItem(item);
        view().FocusScopePane();
        RunContextMenu(tree_->viewport()->mapToGlobal(at));
    });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (syncing_ || !current) return;
        view().SelectRow(current->data(0, kHandleRole).toLongLong());
        ScheduleSync();
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        view().DoubleClickRow(item->data(0, kHandleRole).toLongLong());
        ScheduleSync();
    });
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (!syncing_) RowEdited(item);
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A click on a row selects that row in the view; a click on empty space focuses the scope
        // pane so the menu belongs to the selected scope item.
        if (QTreeWidgetItem* item = list_->itemAt(at)) {
            list_->setCurrentItem(item);
            view().SelectRow(item->data(0, kHandleRole).toLongLong());
        } else {
            view().FocusScopePane();
        }
        RunContextMenu(list_->viewport()->mapToGlobal(at));
    });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        auto& v = view();
        // A second click on the column sorted ascending sorts it descending; any other click sorts
        // ascending. Sorted on column 2 ascending, clicking 2 gives descending, clicking 2 again
        // ascending, and clicking 3 ascending.
        const bool descending = v.SortedColumn() == column && !v.SortedDescending();
        v.ClickColumn(column, descending);
        ScheduleSync();
    });
}

void ConsoleWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&New"), QKeySequence::New, this, [this] { NewDocument(); });
    file->addAction(tr("&Open..."), QKeySequence::Open, this, [this] {
        if (!MaybeSave()) return;
        const QString path = AskForPath(false);
        if (!path.isEmpty()) OpenDocument(path, false);
    });
    file->addAction(tr("&Save"), QKeySequence::Save, this, [this] { Save(); });
    file->addAction(tr("Save &As..."), this, [this] { SaveAs(); });
    file->addSeparator();
    file->addAction(tr("Add/Remove Snap-&in..."), QKeySequence(Qt::CTRL | Qt::Key_M), this, [this] { ManageSnapins(); });
    file->addSeparator();
    file->addAction(tr("E&xit"), QKeySequence::Quit, this, [this] { close(); });

    actionMenu_ = menuBar()->addMenu(tr("&Action"));
    // The Action menu is emptied and rebuilt each time it opens, so it matches the current
    // selection.
    connect(actionMenu_, &QMenu::aboutToShow, this, [this] {
        actionMenu_->clear();
        FillMenu(actionMenu_);
    });

    // WithId tags the action with the id that RunContextMenu compares with the id the menu run
    // returns.
    refresh_ = platform::WithId(kRefreshId, new QAction(tr("Re&fresh"), this));
    refresh_->setShortcut(QKeySequence(Qt::Key_F5));
    refresh_->setStatusTip(tr("Refreshes the current item."));
    connect(refresh_, &QAction::triggered, this, [this] {
        view().Refresh();
        ScheduleSync();
    });
    delete_ = platform::WithId(kDeleteId, new QAction(tr("&Delete"), this));
    delete_->setShortcut(QKeySequence(Qt::Key_Delete));
    delete_->setStatusTip(tr("Deletes the current item."));
    connect(delete_, &QAction::triggered, this, [this] {
        view().Delete();
        ScheduleSync();
    });
    rename_ = platform::WithId(kRenameId, new QAction(tr("Re&name"), this));
    rename_->setShortcut(QKeySequence(Qt::Key_F2));
    rename_->setStatusTip(tr("Renames the current item."));
    connect(rename_, &QAction::triggered, this, [this] { StartRename(); });
    // Adding the verbs to the window keeps their shortcuts working even when no menu holding them
    // is open.
    addAction(refresh_);
    addAction(delete_);
    addAction(rename_);

    QMenu* viewMenu = menuBar()->addMenu(tr("&View"));
    showDescriptionBar_ = viewMenu->addAction(tr("&Description Bar"));
    showDescriptionBar_->setCheckable(true);
    showDescriptionBar_->setChecked(true);
    // Toggling only schedules a sync; SyncResultPane reads the check state when it decides whether
    // to show the bar.
    connect(showDescriptionBar_, &QAction::toggled, this, [this] { ScheduleSync(); });
    QAction* showStatusBar = viewMenu->addAction(tr("&Status Bar"));
    showStatusBar->setCheckable(true);
    showStatusBar->setChecked(true);
    connect(showStatusBar, &QAction::toggled, statusBar(), &QWidget::setVisible);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("Help &Topics"), QKeySequence(Qt::Key_F1), this, [this] { view().ContextHelp(); });
    help->addAction(tr("&About %1").arg(kProgramName), this, [this] {
        platform::CurrentPresenter().MessageBox(
            static_cast<QWidget*>(this), "Tessaro Console hosts the snap-ins of the Tessaro Server administration tools.",
            kProgramName, platform::MB_OK | platform::MB_ICONINFORMATION);
    });
}

// ---------------------------------------------------------------------------------------------
// Observer: every change is shown at the next turn of the event loop.

void ConsoleWindow::TreeChanged() { ScheduleSync(); }

void ConsoleWindow::ScopeItemExpansion(HSCOPEITEM item, bool expand) {
    // Requests are queued instead of applied because the tree item for the handle may not exist
    // until SyncTree builds it; SyncTree applies the queue and clears it.
    expansions_.emplace_back(item, expand);
    ScheduleSync();
}

void ConsoleWindow::ViewChanged(int) { ScheduleSync(); }

void ConsoleWindow::DocumentChanged() { ScheduleSync(); }

// The message goes away after 10000 ms, or at the next sync, which replaces it with the view's
// status text.
void ConsoleWindow::Problem(const std::string& text) { statusBar()->showMessage(Text(text), 10000); }

void ConsoleWindow::OpenExternally(const std::string& url) { platform::OpenUrl(url); }

void ConsoleWindow::ScheduleSync() {
    // While a sync is pending no second timer is posted, so any number of changes in one
    // event-loop turn cost a single sync.
    if (syncScheduled_) return;
    syncScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is checked again because a direct SyncNow in the meantime has already done the
        // work and cleared it.
        if (syncScheduled_) SyncNow();
    });
}

void ConsoleWindow::SyncNow() {
    // A sync requested while one is running is dropped.
    if (syncing_) return;
    // Cleared first so a change requested during this sync schedules a new one.
    syncScheduled_ = false;
    SyncTree();
    SyncResultPane();
    SyncToolbars();
    SyncVerbs();
    SyncTitle();
    statusBar()->showMessage(Text(view().StatusText()));
}

// ---------------------------------------------------------------------------------------------
// The scope tree.

QTreeWidgetItem* ConsoleWindow::TreeItem(HSCOPEITEM item) const {
    auto found = treeItems_.find(item);
    // Null when the handle has no item in the tree yet or its item was removed.
    return found == treeItems_.end() ? nullptr : found->second;
}

QTreeWidgetItem* ConsoleWindow::RowItem(HRESULTITEM row) const {
    auto found = rowItems_.find(row);
    return found == rowItems_.end() ? nullptr : found->second;
}

QIcon ConsoleWindow::ScopeIcon(const platform::ScopeItemInfo& info, bool open) {
    switch (info.kind) {
    // Items of the console's own kinds use standard style icons; only snap-in items look in their
    // owner's image table.
    case platform::ScopeItemKind::ConsoleRoot: return style()->standardIcon(QStyle::SP_DirIcon);
    case platform::ScopeItemKind::ParentNode: return style()->standardIcon(QStyle::SP_ComputerIcon);
    case platform::ScopeItemKind::Unavailable: return style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case platform::ScopeItemKind::Snapin: break;
    }
    const auto table = console_.ScopeImages(info.owner);
    auto found = table.find(open ? info.openImage : info.image);
    // When the open image is missing the closed image is used, and when that is missing too the
    // icon is empty.
    if (found == table.end()) found = table.find(info.image);
    return found == table.end() ? QIcon() : images_.Icon(found->second);
}

void ConsoleWindow::ForgetTreeItems(QTreeWidgetItem* item) {
    // Drops the handles of the whole subtree before it is deleted, so treeItems_ never points to a
    // deleted item.
    treeItems_.erase(item->data(0, kHandleRole).toLongLong());
    for (int i = 0; i < item->childCount(); ++i) ForgetTreeItems(item->child(i));
}

void ConsoleWindow::SyncTreeItem(HSCOPEITEM handle, QTreeWidgetItem* item) {
    auto info = console_.ScopeItem(handle);
    if (!info) return;
    item->setText(0, Text(info->name));
    item->setIcon(0, ScopeIcon(*info, item->isExpanded()));
    // An expandable item shows an expander before its children are known, so the user can expand
    // it and trigger console_.Expand.
    item->setChildIndicatorPolicy(info->expandable ? QTreeWidgetItem::ShowIndicator
                                                   : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only snap-in items can be renamed in place.
    if (info->kind == platform::ScopeItemKind::Snapin) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    QFont font = item->font(0);
    font.setBold(info->state == MMC_SCOPE_ITEM_STATE_BOLD);
    item->setFont(0, font);
}

void ConsoleWindow::SyncChildren(HSCOPEITEM handle, QTreeWidgetItem* item) {
    const auto children = console_.Children(handle);
    // Removes every widget child whose handle the console no longer lists, going back to front so
    // the indexes still to be visited stay valid.
    for (int i = item->childCount() - 1; i >= 0; --i) {
        const HSCOPEITEM child = item->child(i)->data(0, kHandleRole).toLongLong();
        if (std::find(children.begin(), children.end(), child) != children.end()) continue;
        QTreeWidgetItem* stale = item->takeChild(i);
        ForgetTreeItems(stale);
        delete stale;
    }
    // Places each listed child at index i by creating or moving its item, so the widget order ends
    // up equal to the console's. For widget [A,B,X] and console [A,C,B], X is removed, C is
    // created at 1, and B is then already at 2.
    for (std::size_t i = 0; i < children.size(); ++i) {
        QTreeWidgetItem* child = TreeItem(children[i]);
        if (!child) {
            child = new QTreeWidgetItem;
            child->setData(0, kHandleRole, static_cast<qlonglong>(children[i]));
            treeItems_[children[i]] = child;
            item->insertChild(static_cast<int>(i), child);
        } else if (item->indexOfChild(child) != static_cast<int>(i)) {
            // Moving an item leaves whether it is expanded unchanged.
            const bool expanded = child->isExpanded();
            item->takeChild(item->indexOfChild(child));
            item->insertChild(static_cast<int>(i), child);
            child->setExpanded(expanded);
        }
        SyncTreeItem(children[i], child);
        // Recurses into every child, so each sync walks the whole tree.
        SyncChildren(children[i], child);
    }
}

void ConsoleWindow::SyncTree() {
    syncing_ = true;
    // The flag and the blocker together keep the changes made here from reaching the console
    // through the tree's signals.
    const QSignalBlocker blocker(tree_);
    QTreeWidgetItem* root = TreeItem(console_.RootItem());
    if (!root) {
        root = new QTreeWidgetItem;
        root->setData(0, kHandleRole, static_cast<qlonglong>(console_.RootItem()));
        treeItems_[console_.RootItem()] = root;
        tree_->addTopLevelItem(root);
    }
    SyncTreeItem(console_.RootItem(), root);
    SyncChildren(console_.RootItem(), root);
    // The root is kept expanded so its children are always visible.
    root->setExpanded(true);
    // Queued expansion requests are applied now that the items exist; a handle without an item is
    // dropped along with the rest of the queue.
    for (auto& [handle, expand] : expansions_)
        if (QTreeWidgetItem* item = TreeItem(handle)) item->setExpanded(expand);
    expansions_.clear();
    if (QTreeWidgetItem* selected = TreeItem(view().Selected())) {
        // The ancestors of the selected item are expanded so the current item is visible.
        for (QTreeWidgetItem* up = selected->parent(); up; up = up->parent()) up->setExpanded(true);
        tree_->setCurrentItem(selected);
    }
    syncing_ = false;
}

// ---------------------------------------------------------------------------------------------
// The result pane.

QIcon ConsoleWindow::RowIcon(const platform::ResultRow& row) {
    // Rows standing for scope items take their images from the console's scope images, other rows
    // from the view's result images.
    const auto table = row.scopeItem ? console_.ScopeImages(row.owner) : view().ResultImages(row.owner);
    auto found = table.find(row.image);
    if (found != table.end()) return images_.Icon(found->second);
    // A scope-item row without an owner falls back to the icon the tree shows for that scope item.
    if (row.scopeItem && !row.owner) {
        auto info = console_.ScopeItem(row.scopeHandle);
        if (info) return ScopeIcon(*info, false);
    }
    return {};
}

void ConsoleWindow::SyncList() {
    auto& v = view();
    const auto columns = v.Columns();
    const auto rows = v.Rows();
    // The signature covers everything drawn below, so an unchanged list is left as it is instead
    // of being rebuilt.
    std::string signature;
    for (auto& column : columns) {
        Append(signature, column.title);
        Append(signature, std::to_string(column.width) + "/" + std::to_string(column.format));
    }
    signature += '|';
    for (auto& row : rows) {
        Append(signature, std::to_string(row.id) + "/" + std::to_string(row.image));
        for (auto& text : row.texts) Append(signature, text);
    }
    syncing_ = true;
    const QSignalBlocker blocker(list_);
    if (signature != listSignature_) {
        listSignature_ = signature;
        // A changed list is rebuilt from scratch, and the old row items are dropped from rowItems_
        // too.
        list_->clear();
        rowItems_.clear();
        QStringList titles;
        for (auto& column : columns) titles << Text(column.title);
        // With no columns a single untitled column is kept so the header still has a section.
        if (titles.isEmpty()) titles << QString();
        list_->setColumnCount(static_cast<int>(titles.size()));
        list_->setHeaderLabels(titles);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].width > 0) list_->setColumnWidth(static_cast<int>(i), columns[i].width);
            const Qt::Alignment alignment = columns[i].format == LVCFMT_RIGHT    ? Qt::AlignRight
                                            : columns[i].format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                                 : Qt::AlignLeft;
            list_->headerItem()->setTextAlignment(static_cast<int>(i), alignment | Qt::AlignVCenter);
        }
        for (auto& row : rows) {
            auto* item = new QTreeWidgetItem;
            for (std::size_t i = 0; i < row.texts.size(); ++i) {
                item->setText(static_cast<int>(i), Text(row.texts[i]));
                // Texts beyond the listed columns keep the default left alignment.
                if (i < columns.size() && columns[i].format == LVCFMT_RIGHT)
                    item->setTextAlignment(static_cast<int>(i), Qt::AlignRight | Qt::AlignVCenter);
                else if (i < columns.size() && columns[i].format == LVCFMT_CENTER)
                    item->setTextAlignment(static_cast<int>(i), Qt::AlignCenter);
            }
            item->setIcon(0, RowIcon(row));
            item->setData(0, kHandleRole, static_cast<qlonglong>(row.id));
            // Rows are editable, but with edit triggers off only StartRename opens an editor.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            list_->addTopLevelItem(item);
            rowItems_[row.id] = item;
        }
        // Automatic widths are set after all rows are added, because sizing measures the rows
        // present.
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].width == MMCLV_AUTO) list_->resizeColumnToContents(static_cast<int>(i));
    }
    // The selection is applied again on every sync, whether or not the list was rebuilt, so the
    // list follows the view's current row or shows none.
    const auto& current = v.Current();
    QTreeWidgetItem* currentRow = current.valid && current.row ? RowItem(current.rowId) : nullptr;
    if (currentRow) {
        list_->setCurrentItem(currentRow);
    } else {
        list_->clearSelection();
        list_->setCurrentItem(nullptr);
    }
    QHeaderView* header = list_->header();
    // A negative sorted column means no sort, and the indicator is hidden.
    header->setSortIndicatorShown(v.SortedColumn() >= 0);
    if (v.SortedColumn() >= 0)
        header->setSortIndicator(v.SortedColumn(), v.SortedDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    syncing_ = false;
}

void ConsoleWindow::SyncResultPane() {
    auto& v = view();
    const std::string description = v.DescriptionBar();
    descriptionBar_->setText(Text(description));
    // The bar shows only when the View menu entry exists and is checked and the view has a
    // description; before BuildMenus has run it stays hidden.
    descriptionBar_->setVisible(showDescriptionBar_ && showDescriptionBar_->isChecked() && !description.empty());
    switch (v.Kind()) {
    case platform::ResultViewKind::List:
        stack_->setCurrentIndex(kListPage);
        SyncList();
        break;
    case platform::ResultViewKind::Message:
    // Messages and unsupported views share the message page.
    case platform::ResultViewKind::Unsupported: {
        stack_->setCurrentIndex(kMessagePage);
        // Clearing the list signature makes the next list view rebuild instead of being compared
        // with the last list shown.
        listSignature_.clear();
        const auto& message = v.Message();
        messageTitle_->setText(Text(message.title));
        messageBody_->setText(Text(message.body));
        // SP_CustomBase marks no icon: Icon_None leaves it unchanged, and an empty pixmap is set.
        QStyle::StandardPixmap pixmap = QStyle::SP_CustomBase;
        switch (message.icon) {
        case Icon_Error: pixmap = QStyle::SP_MessageBoxCritical; break;
        case Icon_Warning: pixmap = QStyle::SP_MessageBoxWarning; break;
        case Icon_Information: pixmap = QStyle::SP_MessageBoxInformation; break;
        case Icon_Question: pixmap = QStyle::SP_MessageBoxQuestion; break;
        case Icon_None: break;
        }
        messageIcon_->setPixmap(pixmap == QStyle::SP_CustomBase ? QPixmap() : style()->standardIcon(pixmap).pixmap(32, 32));
        break;
    }
    case platform::ResultViewKind::Html: {
        stack_->setCurrentIndex(kHtmlPage);
        listSignature_.clear();
        const auto& html = v.Html();
        // The browser is loaded only when the document or its base URL changes, not on every sync.
        if (html.html != shownHtml_ || html.baseUrl != shownBase_) {
            shownHtml_ = html.html;
            shownBase_ = html.baseUrl;
            html_->ShowDocument(html.html, html.baseUrl);
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Toolbars, verbs and menus.

void ConsoleWindow::SyncToolbars() {
    const auto toolbars = view().Toolbars();
    std::string signature;
    for (auto& toolbar : toolbars) {
        signature += '[';
        for (auto& button : toolbar.buttons) {
            Append(signature, std::to_string(button.commandId) + "/" + std::to_string(button.state) + "/" +
                                  std::to_string(button.type) + "/" + std::to_string(button.image));
            Append(signature, button.text);
            Append(signature, button.tooltip);
        }
        // Image data is compared by address, so toolbars whose images come in new buffers are
        // rebuilt even when their buttons are unchanged.
        for (auto& image : toolbar.images) signature += std::to_string(reinterpret_cast<std::uintptr_t>(image.data.get())) + ",";
    }
    if (signature == toolbarSignature_) return;
    toolbarSignature_ = signature;
    for (QToolBar* toolbar : toolbars_) {
        removeToolBar(toolbar);
        // The old toolbars are deleted once control returns to the event loop, not at once.
        toolbar->deleteLater();
    }
    toolbars_.clear();
    for (auto& info : toolbars) {
        auto* toolbar = new QToolBar(tr("Snap-in toolbar"), this);
        toolbar->setIconSize(QSize(16, 16));
        toolbar->setMovable(false);
        for (auto& button : info.buttons) {
            if (button.type == TBSTYLE_SEP) {
                toolbar->addSeparator();
                continue;
            }
            QIcon icon;
            // An image index outside the toolbar's image list leaves the button without an icon.
            if (button.image >= 0 && static_cast<std::size_t>(button.image) < info.images.size())
                icon = images_.Icon(info.images[button.image]);
            QAction* action = toolbar->addAction(icon, Text(button.text));
            action->setToolTip(Text(button.tooltip));
            action->setStatusTip(Text(button.tooltip));
            action->setEnabled(button.state & TBSTATE_ENABLED);
            action->setVisible(!(button.state & TBSTATE_HIDDEN));
            // A checked or pressed button is shown as a checked action; other buttons are not
            // checkable.
            if (button.state & (TBSTATE_CHECKED | TBSTATE_PRESSED)) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            // The command id is copied into the handler so the handler does not depend on the
            // loop's button reference.
            const int command = button.commandId;
            connect(action, &QAction::triggered, this, [this, command] {
                view().ClickToolbarButton(command);
                ScheduleSync();
            });
        }
        addToolBar(toolbar);
        toolbar->show();
        toolbars_.push_back(toolbar);
    }
}

void ConsoleWindow::SyncVerbs() {
    auto& v = view();
    refresh_->setEnabled(v.VerbEnabled(MMC_VERB_REFRESH));
    delete_->setEnabled(v.VerbEnabled(MMC_VERB_DELETE));
    rename_->setEnabled(v.VerbEnabled(MMC_VERB_RENAME));
}

void ConsoleWindow::SyncTitle() {
    // With no document the name "Console1" is used; completeBaseName drops only the last suffix,
    // so "a.b.c" gives "a.b".
    const QString name = documentPath_.isEmpty() ? tr("Console1") : QFileInfo(documentPath_).completeBaseName();
    // The "[*]" placeholder shows the modified marker while setWindowModified is true.
    setWindowTitle(tr("%1[*] - %2").arg(name, kProgramName));
    setWindowModified(console_.IsDirty());
}

void ConsoleWindow::FillMenu(QMenu* menu) {
    // Syncing first brings the verbs' enabled state and the view's selection up to date before the
    // menu is built from them.
    SyncNow();
    auto& v = view();
    const auto entries = v.ContextMenu();
    QMenu* newMenu = new QMenu(tr("&New"), menu);
    QMenu* taskMenu = new QMenu(tr("All Tas&ks"), menu);
    QMenu* viewMenu = new QMenu(tr("&View"), menu);
    std::map<std::uint32_t, QMenu*> submenus;
    int nextId = kFirstEntryId;
    for (const auto& entry : entries) {
        QMenu* target = menu;
        // Entries go to the top menu, to the New, All Tasks or View sub-menu, or to a sub-menu an
        // earlier entry opened; an unknown insertion point falls back to the top menu.
        switch (entry.insertionPoint) {
        case CCM_INSERTIONPOINTID_PRIMARY_TOP: target = menu; break;
        case CCM_INSERTIONPOINTID_PRIMARY_NEW: target = newMenu; break;
        case CCM_INSERTIONPOINTID_PRIMARY_TASK: target = taskMenu; break;
        case CCM_INSERTIONPOINTID_PRIMARY_VIEW: target = viewMenu; break;
        default:
            if (auto found = submenus.find(entry.insertionPoint); found != submenus.end()) target = found->second;
            break;
        }
        if (entry.specialFlags & CCM_SPECIAL_SEPARATOR) {
            target->addSeparator();
            continue;
        }
        if (entry.specialFlags & CCM_SPECIAL_SUBMENU) {
            // A sub-menu entry registers its command id as an insertion point, so entries that
            // name it must come after it.
            submenus[static_cast<std::uint32_t>(entry.commandId)] = target->addMenu(Text(entry.name));
            continue;
        }
        // Ids count up from kFirstEntryId in build order, so the first plain entry gets 100 and
        // the third gets 102.
        QAction* action = platform::WithId(nextId++, target->addAction(Text(entry.name)));
        action->setStatusTip(Text(entry.statusText));
        action->setEnabled(!(entry.flags & (MF_GRAYED | MF_DISABLED)));
        if (entry.flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (entry.specialFlags & CCM_SPECIAL_DEFAULT_ITEM) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
        // The entry is captured by value because the entries vector no longer exists when the
        // action fires.
        connect(action, &QAction::triggered, this, [this, entry] {
            view().InvokeMenuEntry(entry);
            ScheduleSync();
        });
    }
    // The New, All Tasks and View sub-menus follow the top entries.
    for (QMenu* sub : {newMenu, taskMenu, viewMenu}) {
        // Empty sub-menus are deleted and not shown.
        if (sub->isEmpty()) {
            delete sub;
            continue;
        }
        menu->addMenu(sub);
    }
    bool separated = false;
    // Enabled verbs come last, with one separator before the first of them when the menu already
    // has entries.
    for (QAction* verb : {refresh_, delete_, rename_}) {
        if (!verb->isEnabled()) continue;
        if (!separated && !menu->isEmpty()) menu->addSeparator();
        separated = true;
        menu->addAction(verb);
    }
}

QMenu* ConsoleWindow::CreateContextMenu(QWidget* parent) {
    // The caller owns the returned menu.
    auto* menu = new QMenu(parent);
    FillMenu(menu);
    return menu;
}

void ConsoleWindow::RunContextMenu(const QPoint& globalPos) {
    std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    bool triggered = false;
    // The local flag outlives this connection, which ends when the menu is destroyed at the end of
    // this function.
    connect(menu.get(), &QMenu::triggered, this, [&triggered] { triggered = true; });
    const int id = platform::ModalRunner::RunMenu(*menu, globalPos);
    // A run answered without the user (a test's interceptor) names the entry instead of
    // triggering it.
    if (triggered || !id) return;
    // findChildren also finds the sub-menus' actions, because those menus are children of this
    // menu.
    for (QAction* action : menu->findChildren<QAction*>())
        if (platform::ControlId(action) == id) {
            action->trigger();
            return;
        }
    // The verbs belong to the window, not the menu, so they are searched separately and run only
    // while enabled.
    for (QAction* verb : {refresh_, delete_, rename_})
        if (platform::ControlId(verb) == id && verb->isEnabled()) verb->trigger();
}

void ConsoleWindow::StartRename() {
    auto& v = view();
    if (!v.VerbEnabled(MMC_VERB_RENAME)) return;
    // Syncing first makes sure the widget items for the current row or scope item exist.
    SyncNow();
    const auto& current = v.Current();
    if (!current.valid) return;
    if (current.row) {
        // A current row is edited in the list; otherwise the current scope item is edited in the
        // tree.
        if (QTreeWidgetItem* item = RowItem(current.rowId)) list_->editItem(item, 0);
    } else if (QTreeWidgetItem* item = TreeItem(current.scope)) {
        tree_->editItem(item, 0);
    }
}

void ConsoleWindow::RowEdited(QTreeWidgetItem* item) {
    const HRESULTITEM row = item->data(0, kHandleRole).toLongLong();
    auto& v = view();
    // The edited row is made the view's current row first, because Rename acts on the current
    // item.
    if (!v.Current().row || v.Current().rowId != row) v.SelectRow(row);
    v.Rename(item->text(0).toStdString());
    listSignature_.clear(); // shows the label the snap-in settled on, new or old
    ScheduleSync();
}

void ConsoleWindow::ScopeItemEdited(QTreeWidgetItem* item) {
    const HSCOPEITEM handle = item->data(0, kHandleRole).toLongLong();
    auto& v = view();
    // The scope item is selected and the scope pane focused so Rename acts on it and not on a
    // result row.
    if (v.Selected() != handle) v.Select(handle);
    v.FocusScopePane();
    v.Rename(item->text(0).toStdString());
    ScheduleSync();
}

bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
    // Focus changes during a sync are not forwarded, like the other signals guarded by syncing_.
    if (event->type() == QEvent::FocusIn && !syncing_) {
        if (watched == tree_) {
            view().FocusScopePane();
            ScheduleSync();
        } else if (watched == list_) {
            // Focus moving into the list selects its current row in the view, unless that row is
            // already current.
            if (QTreeWidgetItem* item = list_->currentItem()) {
                const HRESULTITEM row = item->data(0, kHandleRole).toLongLong();
                if (!view().Current().row || view().Current().rowId != row) view().SelectRow(row);
                ScheduleSync();
            }
        }
    }
    // Events are always passed on, so the filter never consumes them.
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The document.

void ConsoleWindow::ShowError(const std::string& text) {
    platform::CurrentPresenter().MessageBox(static_cast<QWidget*>(this), text, kProgramName,
                                            platform::MB_OK | platform::MB_ICONERROR);
}

bool ConsoleWindow::OpenDocument(const QString& path, bool ask) {
    // Callers that have already asked pass false, as the Open action does before it shows its file
    // dialog.
    if (ask && !MaybeSave()) return false;
    std::vector<std::string> problems;
    std::string error;
    // FAILED tests the returned HRESULT; on failure the remembered path stays as it was and error
    // holds the message shown.
    if (FAILED(console_.OpenFile(path.toStdString(), problems, error))) {
        ShowError(error);
        return false;
    }
    documentPath_ = path;
    // Snap-ins that fail to load do not fail the open; their problems are gathered into one
    // warning.
    if (!problems.empty()) {
        std::string text = "Some snap-ins of the console could not be loaded; their settings are kept:";
        for (auto& problem : problems) text += "\n\n" + problem;
        platform::CurrentPresenter().MessageBox(static_cast<QWidget*>(this), text, kProgramName,
                                                platform::MB_OK | platform::MB_ICONWARNING);
    }
    SyncNow();
    return true;
}

bool ConsoleWindow::SaveDocument(const QString& path) {
    std::string error;
    if (FAILED(console_.SaveFile(path.toStdString(), error))) {
        ShowError(error);
        return false;
    }
    // Remembering the path lets later Save calls write without asking.
    documentPath_ = path;
    SyncNow();
    return true;
}

// A document that was never saved has no path, so Save asks for one.
bool ConsoleWindow::Save() { return documentPath_.isEmpty() ? SaveAs() : SaveDocument(documentPath_); }

bool ConsoleWindow::SaveAs() {
    const QString path = AskForPath(true);
    // A cancelled dialog gives an empty path and returns false.
    return !path.isEmpty() && SaveDocument(path);
}

bool ConsoleWindow::MaybeSave() {
    if (!console_.IsDirty()) return true;
    const QString name = documentPath_.isEmpty() ? tr("Console1") : QFileInfo(documentPath_).fileName();
    const int answer = platform::CurrentPresenter().MessageBox(
        static_cast<QWidget*>(this), platform::Format("Save console settings to %s?", name.toStdString().c_str()),
        kProgramName, platform::MB_YESNOCANCEL | platform::MB_ICONWARNING);
    // Returns true when the caller may go on: nothing to save, saved after Yes, or No. Cancel, or
    // a Save that fails or is cancelled, returns false.
    if (answer == platform::IDYES) return Save();
    return answer == platform::IDNO;
}

void ConsoleWindow::NewDocument(bool ask) {
    if (ask && !MaybeSave()) return;
    console_.NewDocument();
    documentPath_.clear();
    SyncNow();
}

void ConsoleWindow::ManageSnapins() {
    SnapinManagerDialog dialog(console_, this);
    // Changes are applied only when the dialog is accepted; the window syncs either way.
    if (platform::ModalRunner::Run(dialog, this) == QDialog::Accepted) dialog.Apply();
    SyncNow();
}

QString ConsoleWindow::AskForPath(bool save) {
    // The dialog starts in the folder of the current document, if there is one.
    QFileDialog dialog(this, save ? tr("Save As") : tr("Open"), documentPath_.isEmpty() ? QString() : QFileInfo(documentPath_).path(),
                       tr("Console documents (*.%1);;All files (*)").arg(kDocumentSuffix));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The suffix is added to a typed file name that has no suffix.
    dialog.setDefaultSuffix(QLatin1String(kDocumentSuffix));
    // Returns an empty string when the dialog is cancelled or names no file.
    if (platform::ModalRunner::Run(dialog, this) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open when the user cancels or saving fails.
    if (MaybeSave()) event->accept();
    else event->ignore();
}

} // namespace console
