// The saved state's XML reader: the same element tree as the framework's parser for every
// well-formed state, and a refusal for text that is not one.

#include "processor/StateXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Passes the string's bytes and length to StateXml::parse, which takes a pointer and a size, so
// the text needs no terminating zero.
std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return StateXml::parse (text.data(), text.size());
}

// Builds depth elements, each inside the previous one and named by its level; close is prepended
// so the closing tags come in reverse, e.g. depth 2 gives "<e0><e1></e1></e0>".
std::string nested (int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i)
    {
        open += "<e" + std::to_string (i) + ">";
        close = "</e" + std::to_string (i) + ">" + close;
    }
    return open + close;
}

// Joins count copies of unit between before and after, with only the first '#' of each copy
// replaced by its index, so unit " a#=\"#\"" with count 2 gives ` a0="#" a1="#"`: distinct names,
// equal values.
std::string repeated (const std::string& unit, int count, const std::string& before, const std::string& after)
{
    std::string text = before;
    for (int i = 0; i < count; ++i)
    {
        auto u = unit;
        if (auto at = u.find ('#'); at != std::string::npos)
            u.replace (at, 1, std::to_string (i));
        text += u;
    }
    return text + after;
}
} // namespace

TEST (StateXml, WellFormedStatesGiveTheFrameworksTree)
{
    // A state as the writer produces it, with every character the writer escapes.
    juce::XmlElement written ("Vantrel");
    // fromUTF8 is needed because the literal is UTF-8 bytes; a plain char* would not be read as
    // UTF-8.
    written.setAttribute ("name", juce::String::fromUTF8 ("A&B <\"caf\xc3\xa9\"> \xe2\x98\xba\t\xe2\x80\xa6 '"));
    written.setAttribute ("trackConfig", "film51ToSMPTE");
    // An attribute name holding a colon must come back as the same plain name.
    written.setAttribute ("base64:blob", "5.MVNB");
    written.setAttribute ("route", "-2,-1,3,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2");
    written.createNewChildElement ("PARAM")->setAttribute ("id", "mute");
    written.getChildElement (0)->setAttribute ("value", 1.0);
    juce::MemoryOutputStream out;
    // singleLine writes the tree without line breaks or indentation, so this case is exactly what
    // the writer saves.
    written.writeTo (out, juce::XmlElement::TextFormat().singleLine());

    // The last three cases sit exactly at each bound: kMaxDepth nested levels, a root plus
    // kMaxElements - 1 children (kMaxElements elements in all), and kMaxAttributesPerElement
    // attributes on one element.
    const std::string cases[] = {
        out.toString().toStdString(),
        "<Vantrel/>",
        "<?xml version='1.0' encoding='ISO-8859-1'?>\n<Vantrel name='caf\xc3\xa9' route=\"1\" >\n"
        "  <PARAM id=\"mute\" value=\"0\"/>\n  <PARAM id='firstChannel' value='4'></PARAM>\n</Vantrel>\n",
        "<Vantrel name=\"&#x263A;&#9786;&lt;&gt;&amp;&quot;&apos;\"><!-- kept? no --><a><b c=\"\"/></a></Vantrel>",
        nested (StateXml::kMaxDepth),
        repeated ("<c/>", StateXml::kMaxElements - 1, "<r>", "</r>"),
        repeated (" a#=\"#\"", StateXml::kMaxAttributesPerElement, "<r", "/>"),
    };

    for (const auto& text : cases)
    {
        auto ours = parse (text);
        // The framework's parser reads the same bytes as UTF-8 and serves as the reference result.
        auto theirs = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        // Failure messages show at most 200 characters, since the generated cases are long.
        ASSERT_NE (ours, nullptr) << text.substr (0, 200);
        ASSERT_NE (theirs, nullptr) << text.substr (0, 200);
        // With false, attribute order counts too, so both readers must keep the attributes in
        // document order.
        EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false)) << text.substr (0, 200);
    }
}

TEST (StateXml, TextThatIsNotAWellFormedBoundedStateIsRefused)
{
    // Each case pairs a label, used only in the failure message, with the text. The bound cases
    // are each one step past a limit: kMaxDepth + 1 levels, kMaxElements + 1 elements, one
    // attribute too many, and a value of kMaxTextBytes characters, which makes the whole text 9
    // bytes longer than the limit. Cases that pair a forbidden character in a value with a
    // duplicate, a document type or a missing quote show that forgiving the character does not
    // excuse another fault.
    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "no element", "<?xml version=\"1.0\"?>" },
        { "unfinished character reference", "<V>&#x" },
        // A character XML forbids is forgiven inside an attribute value only.
        { "forbidden character referenced in text", "<V>&#1;</V>" },
        { "forbidden character in text", "<V>\x01</V>" },
        { "forbidden character in a comment", "<V><!-- \x01 --></V>" },
        { "forbidden character in a section", "<V><![CDATA[\xef\xbf\xbf]]></V>" },
        { "forbidden character in an instruction", "<?pi \x01?><V/>" },
        { "forbidden character in a name", "<V a\x01=\"x\"/>" },
        { "forbidden character in an unfinished value", "<V a=\"&#1;/>" },
        { "forbidden character and a duplicate", "<V a=\"&#1;\" a=\"x\"/>" },
        { "forbidden character and a document type", "<!DOCTYPE V><V a=\"&#1;\"/>" },
        { "unknown entity", "<V a=\"&nbsp;\"/>" },
        { "duplicate attribute", "<V name=\"alpha\" name=\"beta\"/>" },
        { "duplicate attribute in a child", "<V><PARAM id=\"mute\" value=\"1\" value=\"0\"/></V>" },
        { "unclosed element", "<V><PARAM id=\"mute\"></V>" },
        { "cut inside", "<Vantrel route=\"1\"" },
        { "a second root", "<V/><V/>" },
        { "junk after the root", "<V/>x" },
        { "document type", "<!DOCTYPE V [<!ENTITY a \"aaaa\">]><V n=\"&a;\"/>" },
        { "too deep", nested (StateXml::kMaxDepth + 1) },
        { "too many elements", repeated ("<c/>", StateXml::kMaxElements, "<r>", "</r>") },
        { "too many attributes", repeated (" a#=\"#\"", StateXml::kMaxAttributesPerElement + 1, "<r", "/>") },
        { "too long", "<V a=\"" + std::string (StateXml::kMaxTextBytes, 'x') + "\"/>" },
    };

    // Every case must give nullptr, not a partial tree.
    for (const auto& [what, text] : cases)
        EXPECT_EQ (parse (text), nullptr) << what;
}

// Earlier builds wrote names holding characters XML forbids; inside an attribute value such a
// character becomes a blank, as a reference or as itself, and nothing else changes.
TEST (StateXml, ForbiddenCharactersInAttributeValuesBecomeBlanks)
{
    // Each pair holds the text and the attribute's expected value as UTF-8 bytes; each forbidden
    // character, written directly or as a reference, becomes exactly one blank, so four bad
    // references give four blanks, even a reference whose digits overflow any integer.
    const std::pair<std::string, std::string> cases[] = {
        { "<V a=\"x&#1;y\"/>", "x y" },
        { "<V a='&#xFFFE;&#65535;'/>", "  " },
        { "<V a=\"&#55296;&#xDFFF;\"/>", "  " },
        { "<V a=\"&#1114112;&#x110000;&#99999999999999999999;&#0;\"/>", "    " },
        { "<V a=\"x\x01y\xef\xbf\xbf" "z\xef\xbf\xbe\"/>", "x y z " },
        // Characters XML allows are left as they are.
        { "<V a=\"&#9;&#233;&#x1F3A4;&amp;&#xFFFD;\"/>", "\t\xc3\xa9\xf0\x9f\x8e\xa4&\xef\xbf\xbd" },
        // Quotes of the other kind and '>' belong to the value; markup around it is read past.
        { "<?xml version=\"1.0\"?><!-- &#1; --><?pi a=\"&#1;\"?><V a=\"'>&#1;\"/>", "'> " },
        { "<V><![CDATA[ a=\"&#1;\" ]]><PARAM a='\"&#1;'/></V>", "\" " },
    };

    for (const auto& [text, value] : cases)
    {
        auto xml = parse (text);
        ASSERT_NE (xml, nullptr) << text;
        // The attribute is read from the first child when the root has one, otherwise from the
        // root, since the last case puts it on a child.
        const auto* element = xml->getNumChildElements() > 0 ? xml->getChildElement (0) : xml.get();
        // The expected bytes are decoded as UTF-8, so the comparison is on characters, not bytes.
        EXPECT_EQ (element->getStringAttribute ("a"), juce::String::fromUTF8 (value.data(), (int) value.size())) << text;
    }
}
