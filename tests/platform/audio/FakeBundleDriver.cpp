// The factory of the test bundle: a fake driver behind a factory name of its own.
#include "FakeDriver.h"

extern "C" __attribute__((visibility("default"))) void* FakeBundle_Create(CFAllocatorRef, CFUUIDRef type)
{
    if (type == nullptr || ! CFEqual(type, kAudioServerPlugInTypeUUID))
        return nullptr;
    static FakeDriver* driver = new FakeDriver("bundle-device");
    return driver->ref();
}
