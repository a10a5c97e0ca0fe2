#pragma once

#include <CoreAudio/AudioHardware.h>

#include <juce_core/juce_core.h>

/** The device the audio server publishes under uid, as any client would look it up; 0 when there
    is none. */
AudioObjectID deviceForUid (const juce::String& uid);
