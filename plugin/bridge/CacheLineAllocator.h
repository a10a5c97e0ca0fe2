#pragma once

#include <cstddef>
#include <new>

//==============================================================================
/**
    A standard allocator whose blocks start on a 64-byte boundary. The FIFO's ring uses it so that
    a frame of sixteen channels (64 bytes) never straddles two cache lines.
*/
template <typename T>
struct CacheLineAllocator
{
    using value_type = T;
    static constexpr std::align_val_t alignment { 64 };

    CacheLineAllocator() noexcept = default;
    template <typename U>
    CacheLineAllocator (const CacheLineAllocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t n)
    {
        if (n > static_cast<std::size_t> (-1) / sizeof (T))
            throw std::bad_array_new_length();
        return static_cast<T*> (::operator new (n * sizeof (T), alignment));
    }
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, alignment); }

    template <typename U>
    bool operator== (const CacheLineAllocator<U>&) const noexcept
    {
        return true;
    }
};
