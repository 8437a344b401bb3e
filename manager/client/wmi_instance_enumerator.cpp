/*
 * Hands out the stored instances in order, moving each one into the caller's object.
 */
#include "manager/client/wmi_instance_enumerator.h"

bool WMIInstanceEnumerator::Next(WMIObject& object) {
    if (next_ >= instances_.size()) return false;
    object = WMIObject(std::move(instances_[next_++]));
    return true;
}
