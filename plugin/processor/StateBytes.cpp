/*
 * Writes a state element in the framework's binary XML layout and reads it back. Reading checks
 * the magic and the length, decodes only the bytes present as UTF-8, and hands the text to
 * StateXml.
 */
#include "processor/StateBytes.h"

#include "processor/StateXml.h"
#include "processor/Utf8Text.h"

void StateBytes::write (const juce::XmlElement& xml, juce::MemoryBlock& dest)
{
    juce::AudioProcessor::copyXmlToBinary (xml, dest);
}

std::unique_ptr<juce::XmlElement> StateBytes::read (const void* data, int size)
{
    // Nine bytes is the smallest usable input: 4 of magic, 4 of length and at least one of text.
    if (data == nullptr || size < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kMagic)
        return {};

    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    // A length field may reach past the data: only the bytes that are there are decoded.
    const int textBytes = juce::jmin (length, size - 8);
    if ((size_t) textBytes > StateXml::kMaxTextBytes)
        return {};

    const auto text = Utf8Text::decode (bytes + 8, textBytes);
    return StateXml::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
