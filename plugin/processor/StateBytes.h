#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

//==============================================================================
/**
    The framework's byte layout of a saved state: magic 56 43 32 21, a 32-bit little-endian
    length L, L bytes of single-line UTF-8 XML, a zero byte.
*/
struct StateBytes
{
    /** Replaces dest with the layout holding the element. */
    static void write (const juce::XmlElement& xml, juce::MemoryBlock& dest);

    /** The element held by size bytes at data, or nullptr when they are not a usable state.
        Reads only the bytes that are there, whatever the length field says, and refuses
        text that is not well-formed XML (see StateXml). */
    static std::unique_ptr<juce::XmlElement> read (const void* data, int size);

    static constexpr uint32_t kMagic = 0x21324356;
};
