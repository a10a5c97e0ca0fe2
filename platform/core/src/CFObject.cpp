/*
 * Generic CF calls that work on the shared CFObject header. Retain and release count references,
 * except on immortal objects, which ignore both. The type ID and equality calls go through the
 * object's virtual methods, and a null reference aborts through CFFatal.
 */
#include "CFObject.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = nullptr;

void CFFatal(const char* function, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", function, what);
    std::abort();
}

CFTypeRef CFRetain(CFTypeRef cf)
{
    const CFObject* object = CFObjectFromRef(cf, "CFRetain");
    if (!object->immortal)
        const_cast<CFObject*>(object)->refCount.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf)
{
    const CFObject* object = CFObjectFromRef(cf, "CFRelease");
    if (object->immortal)
        return;
    const long before = const_cast<CFObject*>(object)->refCount.fetch_sub(1, std::memory_order_acq_rel);
    // Only the thread that sees the count fall from 1 deletes, so the virtual destructor runs
    // exactly once.
    if (before == 1)
        delete object;
}

CFIndex CFGetRetainCount(CFTypeRef cf)
{
    const CFObject* object = CFObjectFromRef(cf, "CFGetRetainCount");
    // Immortal objects report LONG_MAX because their count is never touched.
    return object->immortal ? LONG_MAX : object->refCount.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return CFObjectFromRef(cf, "CFGetTypeID")->typeID; }

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2)
{
    const CFObject* a = CFObjectFromRef(cf1, "CFEqual");
    const CFObject* b = CFObjectFromRef(cf2, "CFEqual");
    if (a == b)
        return true;
    // The type IDs are checked first because equals may only be called with an object of the same
    // type.
    return a->typeID == b->typeID && a->equals(*b);
}
