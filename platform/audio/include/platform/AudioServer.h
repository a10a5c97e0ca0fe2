/* Control of the simulated audio server (the stand-in's own interface, not a macOS one).
 *
 * The server lives in the process that uses it. It loads driver bundles, serves Core Audio's
 * hardware interface (CoreAudio/AudioHardware.h) for them, and runs the I/O of every device that
 * has a started I/O callback. Object IDs that clients see are the server's own: each driver's
 * objects are translated, so two drivers may both number their plug-in object 1.
 *
 * Device I/O runs in one of two ways, chosen when a device's I/O starts:
 * - real clock: a thread per running device, paced by mach_absolute_time;
 * - virtual clock (platform/VirtualClock.h enabled): nothing runs on its own; a test steps the
 *   devices with AudioServer_RunCycles or AudioServer_AdvanceTime, which move the virtual clock
 *   to each cycle's due time, so the audio path is exact and repeatable.
 * Switch the virtual clock on or off only while no device runs I/O.
 *
 * Every I/O cycle reads input frames [N - B, N) and writes output frames [N + B, N + 2B) of
 * device sample time, where B is the device's I/O buffer size: what a client writes at output
 * sample time t a client reads back at input sample time t. */
#ifndef VANTREL_PLATFORM_AUDIOSERVER_H
#define VANTREL_PLATFORM_AUDIOSERVER_H

#include <CoreAudio/AudioHardware.h>
#include <CoreAudio/AudioServerPlugIn.h>

#define AUDIOSERVER_EXPORT extern __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* I/O buffer size of a device that has not been given one. */
#define kAudioServerDefaultIOBufferFrameSize 512u
#define kAudioServerMinIOBufferFrameSize 16u
#define kAudioServerMaxIOBufferFrameSize 4096u

/* Loads the driver bundle folder at bundlePath (Contents/Info.plist, Contents/MacOS/<executable>),
 * calls the factory it registers for the AudioServerPlugIn type, queries the driver interface and
 * initialises the driver. outPlugIn (may be NULL) receives the client ID of the driver's plug-in
 * object. A bundle whose identifier is already loaded is not loaded again: its plug-in is returned.
 * Errors: kAudioHardwareIllegalOperationError for an unreadable bundle, a missing factory or
 * interface; the driver's own status when its Initialize fails. */
AUDIOSERVER_EXPORT OSStatus AudioServer_LoadDriverBundle(const char* bundlePath, AudioObjectID* outPlugIn);

/* As AudioServer_LoadDriverBundle for a driver that is already in the process (tests): the server
 * initialises it and serves it under bundleID. */
AUDIOSERVER_EXPORT OSStatus AudioServer_AddDriver(AudioServerPlugInDriverRef driver, const char* bundleID,
                                                  AudioObjectID* outPlugIn);

/* The I/O buffer size of a device (client ID), 16 to 4096 frames; 512 unless set. Setting it is
 * refused with kAudioHardwareIllegalOperationError while the device's I/O runs. */
AUDIOSERVER_EXPORT OSStatus AudioServer_SetIOBufferFrameSize(AudioObjectID device, UInt32 frames);
AUDIOSERVER_EXPORT UInt32 AudioServer_GetIOBufferFrameSize(AudioObjectID device);

/* Virtual clock only. Runs the next cycles of a device (client ID) that runs stepped I/O,
 * together with every other stepped device's cycles that fall due before them, in time order,
 * advancing the virtual clock to each cycle's due time. kAudioHardwareNotRunningError when the
 * device's I/O is not running (or stops on the way). Not to be called from an I/O callback or
 * from dispatch work. */
AUDIOSERVER_EXPORT OSStatus AudioServer_RunCycles(AudioObjectID device, UInt32 cycles);
/* Virtual clock only. Moves the virtual clock forward by ticks, running every stepped cycle that
 * falls due on the way at its due time. */
AUDIOSERVER_EXPORT void AudioServer_AdvanceTime(UInt64 ticks);

/* How many I/O cycles the device (client ID) has run since its I/O last started. */
AUDIOSERVER_EXPORT UInt64 AudioServer_GetCycleCount(AudioObjectID device);

/* How many times a driver has reported a change of the property with this selector on object
 * (client ID) through its host interface. */
AUDIOSERVER_EXPORT UInt32 AudioServer_CountPropertyChanges(AudioObjectID object,
                                                           AudioObjectPropertySelector selector);

/* The storage the server keeps for a bundle identifier (what its driver reads and writes through
 * CopyFromStorage and WriteToStorage); it may be filled before the bundle is loaded. The copied
 * value is the caller's to release; NULL when nothing is stored. */
AUDIOSERVER_EXPORT CFPropertyListRef AudioServer_CopyStoredValue(const char* bundleID, CFStringRef key);
AUDIOSERVER_EXPORT void AudioServer_StoreValue(const char* bundleID, CFStringRef key, CFPropertyListRef value);

/* Stops every running I/O callback of every device, as AudioDeviceStop would. */
AUDIOSERVER_EXPORT void AudioServer_StopAllIO(void);

#ifdef __cplusplus
}
#endif

#endif
