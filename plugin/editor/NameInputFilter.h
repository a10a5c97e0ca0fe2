#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The instance-name field's input rule: at most maxLength characters, and every control
    character (C0 and DEL) typed or pasted becomes a blank, as a restored name's do. A device
    name with a tab would break the driver's request, which separates its fields by tabs.
*/
class NameInputFilter : public juce::TextEditor::LengthAndCharacterRestriction
{
public:
    explicit NameInputFilter (int maxCharacters) : LengthAndCharacterRestriction (maxCharacters, {}) {}

    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override
    {
        return LengthAndCharacterRestriction::filterNewText (editor, withoutControlCharacters (newInput));
    }

    static juce::String withoutControlCharacters (const juce::String& text)
    {
        juce::String result;
        result.preallocateBytes (text.getNumBytesAsUTF8());
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            result += (c < 0x20 || c == 0x7f) ? (juce::juce_wchar) ' ' : c;
        }
        return result;
    }
};
