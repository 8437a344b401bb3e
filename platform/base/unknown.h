#pragma once

// Counted-reference interfaces: the base interface, a smart pointer that holds one reference,
// and a ready implementation of reference counting and interface lookup.
//
// Every interface derives from IUnknown and names its identifier as `static constexpr IID iid`.

#include "platform/base/guid.h"
#include "platform/base/hresult.h"

#include <atomic>
#include <cstdint>
#include <utility>

struct IUnknown {
    static constexpr IID iid = platform::MakeGuid("00000000-0000-0000-C000-000000000046");

    /// Stores an added reference to the interface `id` in *out, or null and E_NOINTERFACE.
    virtual HRESULT QueryInterface(const IID& id, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    /// Drops one reference; the object deletes itself when none is left.
    virtual std::uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

namespace platform {

/// Holds one reference to an interface; copies add a reference, destruction releases it.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    /// Takes a new reference to `raw` (AddRef).
    explicit ComPtr(T* raw) : p_(raw) { if (p_) p_->AddRef(); }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.get())) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    /// Adopts a reference the caller already owns (no AddRef).
    static ComPtr Attach(T* raw) {
        ComPtr result;
        result.p_ = raw;
        return result;
    }
    /// Gives up the reference without releasing it.
    T* Detach() { return std::exchange(p_, nullptr); }

    void reset() {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    /// For out-parameters: releases what is held and returns the slot to fill.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    /// Asks the held object for another interface; empty when it has none.
    template <class U>
    ComPtr<U> As() const {
        ComPtr<U> result;
        if (p_) p_->QueryInterface(U::iid, result.put_void());
        return result;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

private:
    T* p_ = nullptr;
};

/// Implements IUnknown for a class deriving from the listed interfaces. The count starts at 0;
/// the creator takes the first reference. QueryInterface answers IUnknown and each listed
/// interface (and the interfaces each of them names in its `bases` list, if any).
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    HRESULT QueryInterface(const IID& id, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (id == IUnknown::iid) {
            *out = static_cast<IUnknown*>(static_cast<FirstInterface*>(this));
        } else {
            const bool found = ((id == Interfaces::iid && (*out = static_cast<Interfaces*>(this), true)) || ...);
            (void)found;
        }
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    std::uint32_t RefCount() const { return refs_; }
    /// The object's identity interface (IUnknown is an ambiguous base when several are listed).
    IUnknown* GetUnknown() { return static_cast<FirstInterface*>(this); }

protected:
    ComObject() = default;
    ~ComObject() override = default;

private:
    template <class First, class...>
    struct First_ { using type = First; };
    using FirstInterface = typename First_<Interfaces...>::type;
    std::atomic<std::uint32_t> refs_{0};
};

/// Creates a ComObject-derived object and returns a pointer holding its first reference.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace platform
