#pragma once

#include <cstddef>
#include <string>

//==============================================================================
/**
    Earlier builds saved instance names holding characters XML 1.0 forbids (controls, U+FFFE,
    U+FFFF, surrogates, values above U+10FFFF), written as character references such as
    "&#65535;". An XML parser refuses the whole document for one of them, which would throw
    away the routing, configuration and mute saved with the name.

    This pass finds such characters inside attribute values only, as a reference or as raw
    bytes, and puts a blank in their place: the blank the instance-name rule gives them.
    Nothing else is touched, so every other fault (a document type, duplicates, malformed
    markup, a forbidden character outside an attribute value) is still there for the parser
    to refuse. It follows the markup as a well-formed document has it; where the text stops
    being one, it leaves the rest as it is.
*/
struct AttributeValueRepair
{
    static std::string blankForbiddenCharacters (const char* utf8, size_t size);
};
