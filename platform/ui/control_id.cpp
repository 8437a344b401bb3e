/*
 * Reads control ids back from object names, and clicks buttons found by their id.
 */
#include "platform/ui/control_id.h"

namespace platform {

int ControlId(const QObject* control) {
    if (!control) return 0;
    bool ok = false;
    // An empty or non-numeric object name fails toInt and reads as 0.
    const int id = control->objectName().toInt(&ok);
    return ok ? id : 0;
}

bool PressButton(const QObject* window, int id) {
    QAbstractButton* button = FindControl<QAbstractButton>(window, id);
    if (!button || !button->isEnabled()) return false;
    button->click();
    return true;
}

} // namespace platform
