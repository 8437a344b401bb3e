#pragma once

// The class factories of the snap-in's three classes.

#include "platform/base/class_factory.h"

/// The factory of `clsid` as interface `iid` (DllGetClassObject). CLASS_E_CLASSNOTAVAILABLE for
/// a class the snap-in does not serve.
HRESULT GetSnapinClassObject(const CLSID& clsid, const IID& iid, void** out);
