// The window's layout and painting.

#include "editor/VantrelEditor.h"

#include "processor/VantrelProcessor.h"

void VantrelEditor::resized() {}

void VantrelEditor::paint (juce::Graphics& g) { g.fillAll (VantrelUI::kBack); }
