// The route menu and the pointer handling of the routing panel's number boxes.

#include "editor/VantrelEditor.h"

#include "processor/VantrelProcessor.h"

void VantrelEditor::mouseMove (const juce::MouseEvent&) {}

void VantrelEditor::mouseExit (const juce::MouseEvent&) {}

void VantrelEditor::mouseDown (const juce::MouseEvent&) {}

void VantrelEditor::showRouteMenu (int) {}

void VantrelEditor::applyRouteChoice (juce::Component::SafePointer<VantrelEditor>, int, int) {}
