#pragma once

// Class factories and modules that export them: a module is a shared library with the exported
// C function DllGetClassObject(const CLSID&, const IID&, void**), loaded with dlopen.

#include "platform/base/unknown.h"

#include <filesystem>
#include <memory>
#include <string>

struct IClassFactory : IUnknown {
    static constexpr IID iid = platform::MakeGuid("00000001-0000-0000-C000-000000000046");
    /// Creates an object of the factory's class and stores interface `id` of it in *out.
    /// Aggregation is not supported: a non-null outer gives CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& id, void** out) = 0;
    virtual HRESULT LockServer(bool lock) = 0;
};

extern "C" {
using DllGetClassObjectFn = HRESULT (*)(const CLSID& clsid, const IID& iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
}

namespace platform {

/// A loaded module. Unloads (dlclose) when the last holder lets go.
class ComModule {
public:
    /// Loads the library at `path`. On failure returns null and sets `error` to the loader's text.
    static std::shared_ptr<ComModule> Load(const std::filesystem::path& path, std::string& error);
    ~ComModule();
    ComModule(const ComModule&) = delete;
    ComModule& operator=(const ComModule&) = delete;

    /// The module's factory for `clsid`, as interface `id`; REGDB_E_CLASSNOTREG when the module
    /// exports no DllGetClassObject.
    HRESULT GetClassObject(const CLSID& clsid, const IID& id, void** out) const;
    /// Looks up another exported symbol; null when absent.
    void* Symbol(const char* name) const;

private:
    explicit ComModule(void* handle) : handle_(handle) {}
    void* handle_;
};

/// A class factory that creates `T` (a ComObject) with its default constructor.
template <class T>
class ClassFactory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& id, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<T> object = MakeObject<T>();
        return object->QueryInterface(id, out);
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

} // namespace platform
