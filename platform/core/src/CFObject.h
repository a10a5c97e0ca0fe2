// The header every CF object of the stand-in starts with, and the helpers shared by the CF files.
//
// Contract of the reference count: any thread may retain or release. Retain needs no ordering
// (the caller already holds a reference, so the object is alive and published). Release uses
// acq_rel so that every write made through the object by other holders happens before the
// delete done by the thread that drops the last reference.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <string>

enum CFObjectTypeID : CFTypeID
{
    kCFObjectTypeString = 7,
    kCFObjectTypeArray = 19,
    kCFObjectTypeNumber = 22,
    kCFObjectTypeUUID = 29
};

struct CFObject
{
    explicit CFObject(CFTypeID type, bool isImmortal = false) : typeID(type), immortal(isImmortal) {}
    virtual ~CFObject() = default;
    CFObject(const CFObject&) = delete;
    CFObject& operator=(const CFObject&) = delete;

    // Called only with another object of the same type ID.
    virtual bool equals(const CFObject& other) const = 0;
    // The text "%@" prints for this object.
    virtual std::string describe() const = 0;

    const CFTypeID typeID;
    const bool immortal;
    std::atomic<long> refCount{1};
};

// Aborts with a message: misuse that macOS also treats as fatal (NULL objects, bad indices).
[[noreturn]] void CFFatal(const char* function, const char* what);

inline const CFObject* CFObjectFromRef(CFTypeRef cf, const char* function)
{
    if (cf == nullptr)
        CFFatal(function, "NULL object");
    return static_cast<const CFObject*>(cf);
}

// Checked downcast for the typed entry points (CFStringGetLength on a CFNumber is fatal).
template <typename T>
const T* CFObjectAs(CFTypeRef cf, CFTypeID type, const char* function)
{
    const CFObject* object = CFObjectFromRef(cf, function);
    if (object->typeID != type)
        CFFatal(function, "object of the wrong type");
    return static_cast<const T*>(object);
}

inline CFTypeRef CFObjectToRef(const CFObject* object) { return static_cast<CFTypeRef>(object); }
