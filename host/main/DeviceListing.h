// Prints the devices the audio server publishes, as an application lists them: through the
// hardware interface only.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <string>
#include <vector>

std::vector<AudioObjectID> listDevices();
std::string stringProperty(AudioObjectID object, AudioObjectPropertySelector selector);
AudioObjectID deviceForUID(const std::string& uid);
void printDevice(AudioObjectID device);
void printDevices();
