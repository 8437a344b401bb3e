/*
 * Tracks live objects and class-factory locks in two atomic counters, which ModuleCanUnload reads
 * together.
 */
#include "manager/snapin/module_state.h"

#include <atomic>

namespace {
std::atomic<long> liveObjects{0};
std::atomic<long> locks{0};
} // namespace

ModuleReference::ModuleReference() { ++liveObjects; }
ModuleReference::ModuleReference(const ModuleReference&) { ++liveObjects; }
ModuleReference::~ModuleReference() { --liveObjects; }

// An unlock while the count is zero is ignored, so the count never goes below zero.
void LockModule(bool lock) {
    if (lock) ++locks;
    else if (locks > 0) --locks;
}

bool ModuleCanUnload() { return liveObjects == 0 && locks == 0; }
