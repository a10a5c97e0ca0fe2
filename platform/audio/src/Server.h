// The server's shared state and the operations its parts call on each other.
#pragma once

#include "ServerTypes.h"

#include <dispatch/dispatch.h>

namespace audioserver
{

// Loaded drivers, in load order.
std::vector<Driver*> loadedDrivers();
Driver* findDriver(const std::string& bundleID);
// Creates a driver record (not yet listed) and lists it once its Initialize succeeded.
Driver* newDriver(const std::string& bundleID);
void listDriver(Driver* driver);

// Object IDs: each driver object gets a client ID of its own the first time it is seen; the
// system object is 1 and 0 stays 0.
AudioObjectID toClientID(Driver* driver, AudioObjectID driverID);
bool toDriverID(AudioObjectID clientID, Driver*& driver, AudioObjectID& driverID);

// The device record of a client ID, created on first use; null when the ID names no device.
Device* deviceFor(AudioObjectID clientID);
// Device records that exist, for the stepper, removals and shutdown.
std::vector<Device*> knownDevices();

// The serial queue on which the server answers drivers' requests and notifications.
dispatch_queue_t serverQueue();

// Host interface handlers (HostInterface.cpp).
void initHostTable(HostContext& host, Driver* driver);
// After a driver is listed: its objects get their IDs, the defaults are re-checked and the
// system object's listeners hear of the new plug-in and devices.
void announceDriver(Driver* driver);

// Device I/O control (DeviceControl.cpp).
OSStatus createProc(Device& device, AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID);
OSStatus destroyProc(Device& device, AudioDeviceIOProcID id);
OSStatus startProc(Device& device, AudioDeviceIOProcID id);
OSStatus stopProc(Device& device, AudioDeviceIOProcID id);
// The slot of a registered callback, or null; the caller holds device.ctl.
IOProcSlot* findProc(Device& device, AudioDeviceIOProcID id);
void performConfigurationChange(Device& device, UInt64 action, void* info);
// Stops a device that has gone for good: its callbacks are never called again.
void markDead(Device& device);
// Asks the driver whether the device is still alive, and marks it dead if not.
void checkDeviceAlive(Device& device);
void stopAllProcs(Device& device);
// The I/O buffer size that the next cycles use. A running engine is stopped and started again
// with the new size, as a configuration change is. kAudioHardwareIllegalOperationError outside
// the server's limits or from the device's own I/O callback; changed tells whether it moved.
OSStatus setBufferFrames(Device& device, UInt32 frames, bool& changed);
// True while the device's engine runs for this process's callbacks.
bool ioRunning(Device& device);

// The cycle (IOCycle.cpp): runs one cycle if the device's I/O is active; false when it did not.
bool runCycle(Device& device);
// After a cycle in which a callback stopped the last started callback: stops the engine from the
// cycle thread. True when it did.
bool finishDeferredStop(Device& device);
// Reads the next cycle's due host time if the device runs stepped I/O.
bool nextSteppedDue(const Device& device, UInt64& dueTicks);
// Puts a check of the device's life on the server's queue (once until it has run).
void queueDeathCheck(Device& device);
// True while the calling thread runs a cycle of this device.
bool inCycleOf(const Device& device);

// The I/O thread of a real-clock run (IOThread.cpp).
void startIOThread(Device& device);
void stopIOThread(Device& device); // called without ctl held

// The number of streams of a device in one direction, from its driver.
int streamCount(const Device& device, Direction direction);

} // namespace audioserver
