#pragma once
// COM ownership: ComPtr<T>, the one smart pointer for COM interfaces, and ComObject<I...>, the
// one reference count for COM objects of our own (the 7-Zip stream adapters and callbacks).
//
//   ComPtr<T> p(raw)       shares raw: adds a reference (like copying a pointer)
//   AdoptCom(raw)          takes over the reference raw already carries (a creating call's result)
//   p.put()                out-parameter of a creating call (releases what p held first)
//   p.detach()             hands the reference on (an out-parameter we fill)
//   MakeComObject<T>(...)  a new object of ours with its first reference (empty if it cannot be made)
#include <objbase.h>
#include <unknwn.h>

#include <cstddef>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace zk {

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    explicit ComPtr(T* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) noexcept : ComPtr(static_cast<T*>(other.get())) {}
    ComPtr(ComPtr&& other) noexcept : p_(other.detach()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& other) noexcept : p_(other.detach()) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    void reset() noexcept {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }
    // Takes over a reference the caller holds.
    void attach(T* p) noexcept {
        reset();
        p_ = p;
    }
    // Gives the reference up without releasing it.
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    T** put() noexcept {
        reset();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    // QueryInterface into out (emptied first); the interface's ID is passed explicitly, since
    // 7-Zip's interfaces carry no __uuidof.
    template <class U>
    HRESULT query(REFIID iid, ComPtr<U>* out) const noexcept {
        if (!out) return E_POINTER;
        if (!p_) {
            out->reset();
            return E_POINTER;
        }
        return p_->QueryInterface(iid, out->put_void());
    }

private:
    T* p_ = nullptr;
};

template <class T>
ComPtr<T> AdoptCom(T* p) noexcept {
    ComPtr<T> owner;
    owner.attach(p);
    return owner;
}

// Base of our COM objects: an interlocked reference count that starts at 0, and the object
// deletes itself when it drops back to 0. Usable with several interfaces; the derived class
// implements QueryInterface with Answer() and each interface's own methods (STDMETHODCALLTYPE,
// noexcept).
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const LONG left = ::InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    ComObject() noexcept = default;
    virtual ~ComObject() = default;

    struct InterfaceEntry {
        const IID& iid;
        IUnknown* object;  // this object as that interface
    };
    // The end of a QueryInterface: hands out the entry whose ID matches, with a reference added.
    // IUnknown is answered with the first entry, so the object has one identity.
    HRESULT Answer(REFIID iid, void** out, std::initializer_list<InterfaceEntry> entries) noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (entries.size() == 0) return E_NOINTERFACE;
        IUnknown* found = nullptr;
        if (::IsEqualIID(iid, IID_IUnknown)) found = entries.begin()->object;
        for (const InterfaceEntry& e : entries) {
            if (!found && ::IsEqualIID(iid, e.iid)) found = e.object;
        }
        if (!found) return E_NOINTERFACE;
        found->AddRef();
        *out = found;
        return S_OK;
    }

private:
    LONG refs_ = 0;
};

// A new object of ours with its first reference; empty when it cannot be made (out of memory,
// or its constructor threw), so no exception leaves a COM boundary through it.
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) noexcept {
    try {
        return ComPtr<T>(new T(std::forward<Args>(args)...));
    } catch (...) {
        return ComPtr<T>();
    }
}

}  // namespace zk
