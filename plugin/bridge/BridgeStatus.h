#pragma once

#include <cstdint>

// What a bridge tells the window about its device, published in DeviceBridge::status.
struct BridgeStatus
{
    enum Value : int32_t
    {
        notFound = 0,         // no live device with the bridge's UID (a named bridge's last announce succeeded)
        idle = 1,             // device there but no client registered, or a named bridge never had channels
        running = 2,          // the I/O callback is created and started on the device
        startFailed = 3,      // clients registered, but creating or starting the I/O callback failed
        needsNewerDriver = 4  // named bridge: device missing and the last announce failed
    };
};
