// The Send flavour's render path: the track's channels go into the FIFO, the track plays on.
//
// Render thread only, inside the wrapper's callback lock. It takes no lock of its own and
// allocates nothing: the work buffer and the FIFO ring were sized by prepareToPlay. Routing
// settings and the mute parameter are read with atomic loads (a change lands at the next
// block); the effective routing goes to the client with relaxed stores, which is enough since
// the device I/O thread reads each entry on its own. Peaks are raised with a load and a
// conditional store; the window takes them with an exchange to zero, so a raise can at worst
// re-publish a level the window has just taken.

#include "processor/SendGain.h"
#include "processor/VantrelProcessor.h"

#if ! VANTREL_RETURN

void VantrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numChannels = juce::jmin ((int) client.fifo.numChannels, buffer.getNumChannels());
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

    // Offline the path pauses: the ramp stays, nothing is pushed, the meters fall. Before the
    // first prepare there is no work buffer and no ring.
    if (isNonRealtime() || numSamples <= 0 || ! prepared.load())
        return;

    const int chunk = scratch.getNumSamples();
    auto* const* work = scratch.getArrayOfWritePointers();

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int len = juce::jmin (numSamples - start, chunk);
        const float g0 = rampGain;
        const float g1 = target > g0 ? juce::jmin (g0 + (float) len * step, target)
                                     : juce::jmax (g0 - (float) len * step, target);

        float magnitudes[BridgeClient::kNumSlots];

        if (g0 <= 0.0f && g1 <= 0.0f)
        {
            // Muted: zeros, whose peak of 0 never raises a level.
            for (int j = 0; j < numChannels; ++j)
            {
                juce::FloatVectorOperations::clear (work[j], len);
                magnitudes[j] = 0.0f;
            }
        }
        else if (g0 == g1)
        {
            // A steady gain: the same products as the ramp loop below, with the peak taken in the
            // same pass.
            for (int j = 0; j < numChannels; ++j)
                magnitudes[j] = SendGain::applySteady (buffer.getReadPointer (hostChannelMap[j], start), work[j], len, g0);
        }
        else
        {
            // The gain is accumulated by repeated addition, so the chunk starts exactly at g0
            // and the next one exactly at g1.
            const float inc = (g1 - g0) / (float) len;

            for (int j = 0; j < numChannels; ++j)
            {
                const float* in = buffer.getReadPointer (hostChannelMap[j], start);
                float* out = work[j];
                float g = g0;

                for (int k = 0; k < len; ++k)
                {
                    out[k] = g * in[k];
                    g = g + inc;
                }

                magnitudes[j] = SendGain::peak (out, len);
            }
        }

        rampGain = g1;

        // Muted chunks are pushed too, as zeros, so the FIFO keeps flowing.
        client.fifo.push (scratch.getArrayOfReadPointers(), numChannels, len);

        // The levels of what is sent, after the ramp: the largest magnitude of the chunk.
        for (int j = 0; j < numChannels; ++j)
            if (magnitudes[j] > peaks[j].load (std::memory_order_relaxed))
                peaks[j].store (magnitudes[j], std::memory_order_relaxed);
    }
}

#endif
