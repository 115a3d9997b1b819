#pragma once
// One owner for every kind of Windows handle: UniqueHandle<Traits>, where the traits say which
// values mean "none" and how a handle is closed. No Windows header is needed here; the kinds
// live in handles.h (kernel, find, registry, GDI, DCs, global memory) and socket.h.
#include <utility>

namespace zk {

// Traits: `using Type = ...;` the handle type; `static Type Invalid()` the value an empty owner
// holds; `static bool IsValid(Type)` whether a value needs closing (several kinds have two
// "none" values); `void Close(Type) const` closes a valid one. Traits may carry state (a DC
// from GetDC needs its window to be released).
template <class Traits>
class UniqueHandle : private Traits {
public:
    using Type = typename Traits::Type;

    UniqueHandle() noexcept : h_(Traits::Invalid()) {}
    explicit UniqueHandle(Type h, Traits traits = Traits()) noexcept : Traits(std::move(traits)), h_(h) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : Traits(std::move(other.traits())), h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
            traits() = std::move(other.traits());
        }
        return *this;
    }

    Type get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return Traits::IsValid(h_); }

    // Gives the handle up without closing it.
    Type release() noexcept { return std::exchange(h_, Traits::Invalid()); }
    // Closes the current handle (when valid) and takes h.
    void reset(Type h = Traits::Invalid()) noexcept {
        const Type old = std::exchange(h_, h);
        if (Traits::IsValid(old)) traits().Close(old);
    }
    // For an API that returns the handle through a pointer: closes the current one first.
    Type* put() noexcept {
        reset();
        return &h_;
    }

private:
    Traits& traits() noexcept { return *this; }

    Type h_;
};

}  // namespace zk
