// Calls that apply to every dispatch object: context, retain/release, suspend/resume.
#include "DispatchInternal.h"

// A relaxed increment is enough because the caller already holds a reference.
void DispatchRetain(DispatchObject* object) { object->refCount.fetch_add(1, std::memory_order_relaxed); }

void DispatchRelease(DispatchObject* object)
{
    // Only the release that takes the count from 1 to 0 goes on; acq_rel makes writes done under
    // other references visible before teardown.
    if (object->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // A queue is only marked released here and its worker deletes it once drained; a source is
    // handed to the timer code to be destroyed.
    if (object->kind == DispatchObject::Kind::queue)
        DispatchQueueMarkReleased(static_cast<DispatchQueue*>(object));
    else
        DispatchSourceDestroy(static_cast<DispatchSource*>(object));
}

void dispatch_set_context(dispatch_object_t object, void* context)
{
    // The release store pairs with the acquire load in dispatch_get_context, so data written
    // before setting the context is visible to the reader.
    DispatchObjectFromHandle(object)->context.store(context, std::memory_order_release);
}

void* dispatch_get_context(dispatch_object_t object)
{
    return DispatchObjectFromHandle(object)->context.load(std::memory_order_acquire);
}

void dispatch_retain(dispatch_object_t object) { DispatchRetain(DispatchObjectFromHandle(object)); }

void dispatch_release(dispatch_object_t object) { DispatchRelease(DispatchObjectFromHandle(object)); }

void dispatch_suspend(dispatch_object_t object)
{
    DispatchObject* o = DispatchObjectFromHandle(object);
    // The kind field routes the call to the queue's or the source's own suspend count; sources
    // start with a count of 1.
    if (o->kind == DispatchObject::Kind::queue)
        DispatchQueueSuspend(static_cast<DispatchQueue*>(o));
    else
        DispatchSourceSuspend(static_cast<DispatchSource*>(o));
}

void dispatch_resume(dispatch_object_t object)
{
    DispatchObject* o = DispatchObjectFromHandle(object);
    if (o->kind == DispatchObject::Kind::queue)
        DispatchQueueResume(static_cast<DispatchQueue*>(o));
    else
        DispatchSourceResume(static_cast<DispatchSource*>(o));
}
