// CFArray: a fixed list of values with the callbacks that own them.
#include "CFObject.h"

#include <CoreFoundation/CFArray.h>

#include <vector>

namespace
{
// Holds a shallow copy of the caller's value pointers plus a copy of its callbacks, so neither the
// values array nor the callbacks struct has to outlive the CFArray. With null callbacks the struct
// is zero-filled, every callback is null, and values are stored without retain and compared by
// pointer.
struct CFArrayObject final : CFObject
{
    CFArrayObject(const void** values, CFIndex count, const CFArrayCallBacks* cb)
        : CFObject(kCFObjectTypeArray), callBacks(cb != nullptr ? *cb : CFArrayCallBacks{}),
          items(values, values + count)
    {
        // Each slot takes the pointer that retain returns, with a null allocator, so a retain
        // callback may substitute the value it stores.
        if (callBacks.retain != nullptr)
            for (const void*& item : items)
                item = callBacks.retain(nullptr, item);
    }

    ~CFArrayObject() override
    {
        // Releases every stored value once, which balances the one retain each value got in the
        // constructor.
        if (callBacks.release != nullptr)
            for (const void* item : items)
                callBacks.release(nullptr, item);
    }

    // Checks the lengths first, then compares item by item in order and stops at the first
    // mismatch. Only this array's equal callback is used, not the other array's.
    bool equals(const CFObject& other) const override
    {
        const auto& o = static_cast<const CFArrayObject&>(other);
        if (items.size() != o.items.size())
            return false;
        for (size_t i = 0; i < items.size(); ++i)
        {
            const bool same = callBacks.equal != nullptr ? callBacks.equal(items[i], o.items[i])
                                                         : items[i] == o.items[i];
            if (!same)
                return false;
        }
        return true;
    }

    std::string describe() const override
    {
        std::string text = "(";
        for (size_t i = 0; i < items.size(); ++i)
        {
            if (i > 0)
                text += ", ";
            // Only values known to be CF objects can describe themselves.
            text += callBacks.retain != nullptr && items[i] != nullptr
                        ? static_cast<const CFObject*>(items[i])->describe()
                        : std::string("<value>");
        }
        return text + ")";
    }

    const CFArrayCallBacks callBacks;
    std::vector<const void*> items;
};

// The three adapters below let kCFTypeArrayCallBacks hold CF objects. Values are counted with
// CFRetain and CFRelease and compared with CFEqual, so each value must be a non-null CF object or
// CFFatal aborts.
const void* retainValue(CFAllocatorRef, const void* value) { return CFRetain(value); }
void releaseValue(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean equalValues(const void* a, const void* b) { return CFEqual(a, b); }

const CFArrayObject* arrayFromRef(CFArrayRef array, const char* function)
{
    return CFObjectAs<CFArrayObject>(array, kCFObjectTypeArray, function);
}
} // namespace

// Version 0 with no copyDescription callback.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainValue, releaseValue, nullptr, equalValues};

CFTypeID CFArrayGetTypeID(void) { return kCFObjectTypeArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks)
{
    // A negative count, or a null values pointer with a positive count, gives NULL. A null pointer
    // with count 0 gives an empty array.
    if (numValues < 0 || (values == nullptr && numValues > 0))
        return nullptr;
    const CFObject* object = new CFArrayObject(values, numValues, callBacks);
    return static_cast<CFArrayRef>(CFObjectToRef(object));
}

CFIndex CFArrayGetCount(CFArrayRef theArray)
{
    return static_cast<CFIndex>(arrayFromRef(theArray, "CFArrayGetCount")->items.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx)
{
    const CFArrayObject* array = arrayFromRef(theArray, "CFArrayGetValueAtIndex");
    // A count of 3 accepts indices 0 to 2. Index 3 or -1 aborts.
    if (idx < 0 || static_cast<size_t>(idx) >= array->items.size())
        CFFatal("CFArrayGetValueAtIndex", "index out of range");
    return array->items[static_cast<size_t>(idx)];
}
