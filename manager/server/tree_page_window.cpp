/*
 * Sizes the embedded page window and forwards its own cancel to the sheet that contains it.
 */
#include "manager/server/tree_page_window.h"

#include "platform/ui/dialog_units.h"

namespace {

// The page area of the sheet, in dialog units.
constexpr int kPageWidth = 263;
constexpr int kPageHeight = 279;

} // namespace

CTreePageWindow::CTreePageWindow(QWidget* parent, int resourceId) : Dialog(parent, resourceId) {
    // A plain widget flag makes the dialog a child drawn inside the sheet, not a separate window.
    setWindowFlags(Qt::Widget);
    setMinimumSize(platform::DialogUnitsToPixels(font(), QRect(0, 0, kPageWidth, kPageHeight)).size());
}

void CTreePageWindow::OnCancel() {
    // The top-level window of the parent is the sheet; the check against this keeps a page from
    // rejecting itself when it has no sheet.
    auto* sheet = qobject_cast<QDialog*>(parentWidget() ? parentWidget()->window() : nullptr);
    if (sheet && sheet != this) sheet->reject();
}
