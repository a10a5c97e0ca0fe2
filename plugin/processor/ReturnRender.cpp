// The Return flavour's render path: what the device's input carries comes back into the track,
// in place of the track's own audio.
//
// Render thread only, inside the wrapper's callback lock. It takes no lock of its own and
// allocates nothing: the FIFO ring was sized by prepareToPlay, and the pull writes straight into
// the host buffer. This thread is the FIFO's only reader (the device I/O callback writes). The
// routing settings and the mute parameter are read with atomic loads (a change lands at the
// next block); the effective routing goes to the client with relaxed stores, which is enough
// since the device I/O thread reads each entry on its own. Peaks are raised with a load and a
// conditional store; the window takes them with an exchange to zero, so a raise can at worst
// re-publish a level the window has just taken.

#include "processor/VantrelProcessor.h"

#if VANTREL_RETURN

void VantrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numChannels = juce::jmin ((int) client.fifo.numChannels, buffer.getNumChannels(), kMaxChannels);
    const int numSamples = buffer.getNumSamples();

    for (int i = 0; i < numChannels; ++i)
    {
        client.route[i].store (RoutingSetting::effective (routeSetting[i].load (std::memory_order_relaxed), i),
                               std::memory_order_relaxed);
        client.source[i].store (RoutingSetting::effective (sourceSetting[i].load (std::memory_order_relaxed), i),
                                std::memory_order_relaxed);
    }

    const float target = muteValue->load (std::memory_order_relaxed) > 0.5f ? 0.0f : 1.0f;
    const float step = 1.0f / (float) juce::jmax (getSampleRate() * 0.01, 1.0);

    // Offline there is no device to keep pace with: the track gets silence, and the FIFO, the
    // ramp and the meters stay as they are.
    if (isNonRealtime())
    {
        buffer.clear();
        return;
    }

    float* dst[kMaxChannels] = {};

    for (int i = 0; i < numChannels; ++i)
        dst[i] = buffer.getWritePointer (hostChannelMap[i]);

    // The whole host block in one pull; channels the FIFO does not feed get silence.
    if (numSamples > 0)
        client.fifo.pull (dst, numChannels, numSamples);

    for (int c = numChannels; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    const float g0 = rampGain;
    const float g1 = target > g0 ? juce::jmin (g0 + step * (float) numSamples, target)
                                 : juce::jmax (g0 - step * (float) numSamples, target);

    if (numChannels > 0 && numSamples > 0 && (g0 < 1.0f || g1 < 1.0f))
    {
        if (g0 == g1)
        {
            // A steady gain: the same products as the ramp loop below, vectorised.
            for (int i = 0; i < numChannels; ++i)
                juce::FloatVectorOperations::multiply (dst[i], g0, numSamples);
        }
        else
        {
            // The gain is accumulated by repeated addition, so the block starts exactly at g0.
            const float delta = (g1 - g0) / (float) numSamples;

            for (int i = 0; i < numChannels; ++i)
            {
                float* samples = dst[i];
                float g = g0;

                for (int k = 0; k < numSamples; ++k)
                {
                    samples[k] *= g;
                    g = g + delta;
                }
            }
        }
    }

    rampGain = g1;

    for (int i = 0; i < numChannels && numSamples > 0; ++i)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (dst[i], numSamples);
        const float magnitude = juce::jmax (range.getEnd(), -range.getStart());

        if (magnitude > peaks[i].load (std::memory_order_relaxed))
            peaks[i].store (magnitude, std::memory_order_relaxed);
    }
}

#endif
