#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

//==============================================================================
/**
    Parses the XML text of a saved state with expat into the framework's element tree, so the
    framework's own XML parser never sees bytes from outside (it can loop for ever or read past
    its input on malformed text).

    Only well-formed XML 1.0 is accepted, with one repair: a character XML forbids inside an
    attribute value becomes a blank (see AttributeValueRepair). Duplicate attributes, malformed
    references, unclosed elements and anything after the root element are refused, as are a
    document type declaration (no entity can be declared, so none can expand), names the
    framework's element tree cannot hold and text beyond the bounds below, which no saved
    state comes near (one has a root, a few attributes and a child per parameter). Text,
    comments and processing instructions are dropped: the state tree keeps only elements and
    attributes.
*/
struct StateXml
{
    /** The root element of the UTF-8 text of size bytes, or nullptr when it is refused. */
    static std::unique_ptr<juce::XmlElement> parse (const char* utf8, size_t size);

    static constexpr size_t kMaxTextBytes = 1u << 20;
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxElements = 1024;
    static constexpr int kMaxAttributesPerElement = 256;
};
