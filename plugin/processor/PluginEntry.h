#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The framework's plug-in entry: the wrapper calls it to create each instance's processor. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
