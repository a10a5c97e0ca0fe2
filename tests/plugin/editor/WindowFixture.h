#pragma once

#include "editor/VantrelEditor.h"
#include "flavour/Flavour.h"
#include "processor/VantrelProcessor.h"

#include <gtest/gtest.h>

#include <memory>

// A processor and its window on the message thread (the test thread). Nothing pumps the message
// loop, so the window ticks only when a test calls tick().
struct WindowFixture : ::testing::Test
{
    VantrelProcessor processor;
    std::unique_ptr<VantrelEditor> window { std::make_unique<VantrelEditor> (processor) };

    static constexpr bool kReturn = Flavour::kIsReturn;

    void tick() { window->timerCallback(); }

    std::shared_ptr<DeviceBridge> bridge() const { return processor.activeBridge.load(); }

    void setChannels (int n) { processor.numTrackChannels.store (n); }

    /** Names the instance and attaches it to its named bridge, as the name field does. */
    void nameInstance (const juce::String& name)
    {
        processor.setInstanceName (name);
        processor.rebindBridge();
    }

    /** The status a running, flowing bridge publishes. */
    void setRunning (double deviceRate = 48000.0, bool flowing = true)
    {
        bridge()->status.store (BridgeStatus::running);
        bridge()->deviceRate.store (deviceRate);
        processor.client.fifo.flowing.store (flowing);
    }

    /** A mouse event at a window position, as the framework delivers it to the window. */
    juce::MouseEvent mouseAt (float x, float y) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y },
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, window.get(), window.get(), now, { x, y }, now, 1, false);
    }

    /** Draws the window once off-screen, which records its number boxes and routing panel. */
    juce::Image paintWindow() { return window->createComponentSnapshot (window->getLocalBounds(), false, 1.0f); }
};
