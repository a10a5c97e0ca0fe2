#include "processor/StateXml.h"

#include "processor/AttributeValueRepair.h"

#include <expat.h>

#include <vector>

namespace
{
struct Builder
{
    XML_Parser parser = nullptr;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open; // the elements not closed yet, innermost last
    int elements = 0;
    bool refused = false;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if ((int) open.size() >= StateXml::kMaxDepth || ++elements > StateXml::kMaxElements)
            return refuse();

        const auto tag = juce::String::fromUTF8 (name);
        if (! juce::XmlElement::isValidXmlName (tag))
            return refuse();

        auto element = std::make_unique<juce::XmlElement> (tag);
        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            const auto attributeName = juce::String::fromUTF8 (attributes[i]);
            if (i / 2 >= StateXml::kMaxAttributesPerElement || ! juce::XmlElement::isValidXmlName (attributeName))
                return refuse();

            // expat has already refused duplicates, so each name is new to the element.
            element->setAttribute (juce::Identifier (attributeName), juce::String::fromUTF8 (attributes[i + 1]));
        }

        auto* raw = element.get();
        if (open.empty())
            root = std::move (element);
        else
            open.back()->addChildElement (element.release());
        open.push_back (raw);
    }

    static void XMLCALL onStart (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<Builder*> (self)->start (name, attributes);
    }

    static void XMLCALL onEnd (void* self, const XML_Char*)
    {
        // After a refusal expat may still report the end of a start it reported.
        if (auto* builder = static_cast<Builder*> (self); ! builder->refused)
            builder->open.pop_back();
    }

    static void XMLCALL onDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Builder*> (self)->refuse();
    }
};

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};
} // namespace

std::unique_ptr<juce::XmlElement> StateXml::parse (const char* utf8, size_t size)
{
    if (utf8 == nullptr || size == 0 || size > kMaxTextBytes)
        return {};

    // The text is UTF-8 whatever its declaration says: the encoding given here overrides it.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return {};

    Builder builder;
    builder.parser = parser.get();
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), Builder::onStart, Builder::onEnd);
    XML_SetStartDoctypeDeclHandler (parser.get(), Builder::onDoctype);

    // A character XML forbids inside an attribute value (an earlier build wrote such names)
    // becomes a blank instead of costing the whole state.
    const auto text = AttributeValueRepair::blankForbiddenCharacters (utf8, size);
    const auto status = XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE);
    if (status != XML_STATUS_OK || builder.refused || ! builder.open.empty())
        return {};

    return std::move (builder.root);
}
