#pragma once

#include "editor/VantrelEditor.h"
#include "flavour/Flavour.h"
#include "plugin_host/DeviceLookup.h"
#include "plugin_host/HeadlessInstance.h"
#include "plugin_host/WindowPicture.h"
#include "processor/VantrelProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The test thread is the message thread. Nothing pumps the message loop unless a test does, so
// the window's timer never ticks on its own: a test sets the members the tick would fill and
// paints.

inline VantrelProcessor& vantrel (HeadlessInstance& instance)
{
    return dynamic_cast<VantrelProcessor&> (instance.getProcessor());
}

/** A prepared instance of this many channels with its window open. */
struct OpenWindow
{
    explicit OpenWindow (int channels);

    VantrelProcessor& processor() const { return vantrel (*instance); }
    VantrelEditor& editor() const { return *window; }

    std::unique_ptr<HeadlessInstance> instance;
    VantrelEditor* window = nullptr;
};

/** Renders the window and keeps the picture as a test artefact under the build folder
    (<test binary folder>/pictures/<flavour>/<test name>[-suffix].png). */
juce::Image renderAndKeep (VantrelEditor& window, const juce::String& suffix = {});

/** True when every channel of a and b differs by at most tolerance. */
bool near (juce::Colour a, juce::Colour b, int tolerance = 2);

/** What a pixel looks like when `top` is drawn over an opaque `below`. */
inline juce::Colour over (juce::Colour below, juce::Colour top) { return below.overlaidWith (top); }

/** Pixels in the area whose colour is near `colour`. */
int countNear (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8);

/** Pumps the message loop in short slices until done() holds or about five seconds passed. */
bool pumpUntil (const std::function<bool()>& done);

::testing::AssertionResult pixelIs (const juce::Image& picture, int x, int y, juce::Colour expected, int tolerance = 2);
