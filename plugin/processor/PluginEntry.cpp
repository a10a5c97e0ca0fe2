/*
 * Each call builds a fresh processor, which the calling wrapper then owns.
 */
#include "processor/PluginEntry.h"

#include "processor/VantrelProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantrelProcessor();
}
