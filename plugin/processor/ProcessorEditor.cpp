// The window the wrapper opens for an instance.

#include "processor/VantrelProcessor.h"

juce::AudioProcessorEditor* VantrelProcessor::createEditor()
{
    // No window class is built yet: the wrapper treats a null editor as "no window to show".
    return nullptr;
}
