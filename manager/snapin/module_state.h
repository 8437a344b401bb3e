#pragma once

// What DllCanUnloadNow looks at: the snap-in's live objects and the class factories' locks.

/// Held by every object the module hands out; counts it as alive.
class ModuleReference {
public:
    ModuleReference();
    ~ModuleReference();
    ModuleReference(const ModuleReference&);
    ModuleReference& operator=(const ModuleReference&) = default;
};

/// IClassFactory::LockServer.
void LockModule(bool lock);

/// True when no object and no lock is outstanding.
bool ModuleCanUnload();
