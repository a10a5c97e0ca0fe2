#pragma once

#include <memory>
#include <mutex>

//==============================================================================
/**
    A shared pointer that several threads load and store as a whole: a load returns a copy that
    keeps the object alive for as long as the caller holds it, however the pointer changes
    meanwhile.

    Any thread except a render or device I/O thread may call load and store: both take a small
    mutex of their own for the copy or the swap only. A store drops the previous object after
    the mutex is released, so its destruction never runs under it and never blocks a load.
    (The standard library's atomic<shared_ptr> of this toolchain is not used: its load releases
    its internal lock with relaxed ordering, so the load's read of the pointer is not ordered
    before a later store's write, a race that ThreadSanitizer reports.)
*/
template <typename T>
class AtomicSharedPtr
{
public:
    std::shared_ptr<T> load() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return pointer;
    }

    void store (std::shared_ptr<T> newPointer)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            pointer.swap (newPointer);
        }
        // newPointer now holds the previous object, released here.
    }

private:
    mutable std::mutex lock;
    std::shared_ptr<T> pointer;
};
