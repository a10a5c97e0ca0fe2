// The window the wrapper opens for an instance.

#include "editor/VantrelEditor.h"
#include "processor/VantrelProcessor.h"

juce::AudioProcessorEditor* VantrelProcessor::createEditor()
{
    // The framework owns the window and deletes it; the processor outlives it.
    return new VantrelEditor (*this);
}
