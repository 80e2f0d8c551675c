#pragma once

// An allocator whose new elements are left unset (default-initialised, so
// plain numbers get no value): for large buffers that the step making them
// writes in full, where a first sweep of zeros would fault in and write the
// fresh memory twice, once on one thread.

#include <memory>
#include <new>
#include <utility>

namespace geom {

template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }
};

}  // namespace geom
