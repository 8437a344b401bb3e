/*
 * Adds one label-and-edit row to a dialog, placed in dialog units.
 */
#include "manager/accounts/labelled_edit.h"

#include "platform/ui/control_id.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/extended_edit.h"

#include <QLabel>

QLineEdit* LabelledEdit(QWidget* dialog, int id, const QString& text, bool password, int top) {
    auto* label = new QLabel(text, dialog);
    auto* edit = platform::WithId(id, new platform::CExtendedEdit(dialog));
    label->setBuddy(edit);
    if (password) edit->setEchoMode(QLineEdit::Password);
    platform::PlaceInDialogUnits(label, 7, top, 206, 8);
    // The edit starts 10 units below the label's top and is 14 units high: a row at top 7 spans 7
    // to 31, and the dialogs' next row starts at 36.
    platform::PlaceInDialogUnits(edit, 7, top + 10, 206, 14);
    return edit;
}
