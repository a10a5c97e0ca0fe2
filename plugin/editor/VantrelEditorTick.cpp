// The window's 15 Hz tick: status lines, configuration box, name field and meters.

#include "editor/VantrelEditor.h"

#include "processor/VantrelProcessor.h"

void VantrelEditor::timerCallback() {}
