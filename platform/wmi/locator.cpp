/*
 * Keeps an optional override locator in an atomic pointer; CurrentLocator falls back to
 * RealLocator while none is set.
 */
#include "platform/wmi/locator.h"

#include <atomic>

namespace platform::wmi {

namespace {
std::atomic<Locator*> installed{nullptr};
}

Locator& CurrentLocator() {
    Locator* locator = installed.load();
    return locator ? *locator : RealLocator();
}

void SetLocator(Locator* locator) { installed.store(locator); }

} // namespace platform::wmi
