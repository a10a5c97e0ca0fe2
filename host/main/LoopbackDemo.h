// Shows a named device's life (created through the driver's vtAd property, listed, renewed,
// removed) and audio passing through it from one client to another.
#pragma once

#include <CoreAudio/AudioHardware.h>

// True when every step worked and the audio came back bit-exact.
bool runNamedDeviceDemo(AudioObjectID sendPlugIn);
