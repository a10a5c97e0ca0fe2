#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

/** For the main job: opens an instance of the linked flavour in the headless host, gives it a
    name, prepares it (48000 Hz, 480-frame slices) and renders a 440 Hz tone while running the
    message loop, until its named bridge runs the device the driver created for it (or the
    timeout passes). Reports each step to out; returns true when audio flowed to the device.

    Call it on the message thread (the thread that created the message manager), after the
    flavour's driver bundle has been loaded into the simulated audio server. */
bool runNamedInstanceDemo (const juce::String& name, std::ostream& out, int timeoutMs = 3000);
