// Runs a callable when the scope ends, unless dismissed: for the one-off undo steps that have
// no owner type of their own (restore a redirection, leave a state, remove a half-made file).
// Portable.
#pragma once

#include <utility>

namespace tavro {

template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) noexcept : f_(std::move(f)) {}
    ~ScopeExit()
    {
        if (active_) f_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ScopeExit(ScopeExit&& o) noexcept
        : f_(std::move(o.f_)), active_(std::exchange(o.active_, false))
    {}
    // The undo step is not wanted any more (the work it guards succeeded).
    void Dismiss() noexcept { active_ = false; }

private:
    F f_;
    bool active_ = true;
};

template <typename F>
ScopeExit<F> MakeScopeExit(F f) noexcept
{
    return ScopeExit<F>(std::move(f));
}

}  // namespace tavro
