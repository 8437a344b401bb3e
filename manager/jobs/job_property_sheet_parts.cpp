/*
 * Helpers shared by the job property sheets: one titles and sizes a sheet, the other refreshes its
 * pages after an update.
 */
#include "manager/jobs/job_property_sheet_parts.h"

#include "manager/jobs/job_property_page.h"
#include "platform/base/text_format.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/qt_text.h"

#include <QLayout>
#include <QTabBar>

void PrepareJobSheet(platform::PropertySheet& sheet, const std::string& jobName) {
    sheet.SetTitle(platform::ToQString(platform::Format("Properties for %s", jobName.c_str())));
    sheet.SetContextHelpButton(false);
    if (const auto* tabs = sheet.findChild<QTabBar*>()) {
        const QMargins margins = sheet.layout() ? sheet.layout()->contentsMargins() : QMargins();
        // The width is the tab bar's preferred width plus the layout's side margins; e.g. 420 + 9
        // + 9 gives 438.
        sheet.setMinimumWidth(tabs->sizeHint().width() + margins.left() + margins.right());
    }
}

void ReloadUnchangedPages(platform::PropertySheet& sheet) {
    for (int index = 0; index < sheet.PageCount(); ++index) {
        auto* page = dynamic_cast<CJobPropertyPage*>(sheet.Page(index));
        // Skips non-job pages, pages not yet created (they load on first show) and pages with
        // unapplied edits.
        if (page && page->IsCreated() && !page->IsModified()) page->Reload();
    }
}
