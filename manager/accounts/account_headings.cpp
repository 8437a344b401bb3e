/*
 * Headings are enabled but not selectable, and that missing flag is what the double-click handler
 * checks to ignore them; refilling a heading replaces all its rows.
 */
#include "manager/accounts/account_headings.h"

#include "manager/accounts/account_images.h"
#include "platform/ui/qt_text.h"

#include <QCollator>
#include <QStyle>

#include <algorithm>

QTreeWidgetItem* MakeAccountHeading(QTreeWidget* list, const QString& text) {
    auto* heading = new QTreeWidgetItem(list, {text});
    // Without ItemIsSelectable the heading cannot be chosen, and ChooseOnDoubleClick skips it.
    heading->setFlags(Qt::ItemIsEnabled);
    QFont bold = heading->font(0);
    bold.setBold(true);
    heading->setFont(0, bold);
    heading->setForeground(0, list->palette().brush(QPalette::Link));
    return heading;
}

void FillAccountHeading(QTreeWidgetItem* heading, std::vector<std::string> names, int image) {
    qDeleteAll(heading->takeChildren());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so names that compare equal ignoring case keep their given order.
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return collator.compare(platform::ToQString(a), platform::ToQString(b)) < 0;
    });
    const QIcon icon = AccountImage(image);
    for (const std::string& name : names) {
        auto* row = new QTreeWidgetItem(heading, {platform::ToQString(name)});
        row->setIcon(0, icon);
    }
    // A heading stays hidden while empty and shows again on the next fill that brings rows.
    heading->setHidden(heading->childCount() == 0);
    heading->setExpanded(true);
}

void FitAccountColumn(QTreeWidget* list, int minimumWidth) {
    const int client = list->width() - 2 * list->frameWidth();
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // Leaves room for a vertical scroll bar plus 5 pixels; e.g. width 300, frame 1 and bar 16 give
    // 300 - 2 - 16 - 5 = 277, unless minimumWidth is larger.
    list->setColumnWidth(0, std::max(minimumWidth, client - scrollBar - 5));
}

void ChooseOnDoubleClick(QTreeWidget* list, platform::Dialog& dialog) {
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, [&dialog](QTreeWidgetItem* item) {
        if (!(item->flags() & Qt::ItemIsSelectable)) return;
        item->setSelected(true);
        dialog.PressButton(platform::IDOK);
    });
}
