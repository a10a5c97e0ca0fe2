#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/InstanceName.h"

//==============================================================================
/**
    The instance-name field's input rule: what is typed or pasted is cleaned by the rule every
    name follows (InstanceName), then at most maxCharacters characters are kept, counted on
    what the cleaning left.
*/
class NameInputFilter : public juce::TextEditor::LengthAndCharacterRestriction
{
public:
    explicit NameInputFilter (int maxCharacters) : LengthAndCharacterRestriction (maxCharacters, {}) {}

    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override
    {
        return LengthAndCharacterRestriction::filterNewText (editor, InstanceName::clean (newInput));
    }
};
