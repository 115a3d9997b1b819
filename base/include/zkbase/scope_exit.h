#pragma once
// Runs a clean-up step when the scope ends, whatever way it ends:
//     zk::ScopeExit restore([&] { ::SetCursor(old); });
// release() cancels it (the step is no longer needed, e.g. on success).
#include <type_traits>
#include <utility>

namespace zk {

template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) noexcept(std::is_nothrow_move_constructible_v<F>) : f_(std::move(f)) {}
    ScopeExit(ScopeExit&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : f_(std::move(other.f_)), active_(std::exchange(other.active_, false)) {}
    ~ScopeExit() {
        if (active_) f_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ScopeExit& operator=(ScopeExit&&) = delete;

    void release() noexcept { active_ = false; }

private:
    F f_;
    bool active_ = true;
};

}  // namespace zk
