// The route menu and the pointer handling of the routing panel's number boxes.

#include "editor/VantrelEditor.h"

#include "editor/RouteMenu.h"
#include "flavour/Flavour.h"
#include "processor/VantrelProcessor.h"

#include <algorithm>

namespace
{
// The number box under a point of the window, -1 for none. Only the boxes of the track's
// columns count (at most 16); the boxes never overlap, so the first hit is the only one.
int boxAt (const VantrelEditor& window, juce::Point<float> point)
{
    const int columns = std::min (window.processorRef.numTrackChannels.load(), (int) VantrelEditor::kMaxColumns);

    for (int i = 0; i < columns; ++i)
    {
        const auto& box = window.columnCells[(size_t) i];
        if (box.getX() <= point.x && point.x < box.getRight() && box.getY() <= point.y && point.y < box.getBottom())
            return i;
    }

    return -1;
}

// JUCE 7.0.5's popup menus look up the display under the menu and crash when there is none
// (a headless session). Without a display no menu can be shown at all.
bool canShowMenus()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

void VantrelEditor::mouseMove (const juce::MouseEvent& event)
{
    const int hit = boxAt (*this, event.getEventRelativeTo (this).position);
    if (hit == hoverColumn)
        return;

    hoverColumn = hit;
    setMouseCursor (hit >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void VantrelEditor::mouseExit (const juce::MouseEvent&)
{
    if (hoverColumn == -1)
        return;

    hoverColumn = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void VantrelEditor::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo (this).position;

    if (const int hit = boxAt (*this, position); hit >= 0)
    {
        showRouteMenu (hit);
        return;
    }

    // The next tick repaints.
    if (meterPanelBounds.contains (position.toInt()))
        meterClip.fill (false);
}

RouteMenu::Context RouteMenu::contextOf (const VantrelEditor& window, int column)
{
    auto& processor = window.processorRef;

    // Held while it is read: another thread may replace the active bridge meanwhile.
    const auto bridge = processor.activeBridge.load();

    Context context;
    context.column = column;
    context.channels = processor.numTrackChannels.load();
    context.routeSetting = processor.routeSetting[column].load();
    context.boxChannel = window.columnInfo (column).boxChannel;
    context.deviceName = bridge != nullptr ? bridge->displayName() : juce::String (Flavour::kPluginName);
    context.named = bridge != nullptr && bridge->name.isNotEmpty();
    context.channelsNeeded = bridge != nullptr ? bridge->channelsNeeded.load() : 0;
    context.customRouting = processor.hasCustomRouting();
    return context;
}

void VantrelEditor::showRouteMenu (int column)
{
    auto menu = RouteMenu::build (RouteMenu::contextOf (*this, column));

    // No menu (an off slot), or no display to show one on: as if the menu were dismissed.
    if (! menu.has_value() || ! canShowMenus())
        return;

    const auto target = localAreaToGlobal (columnCells[(size_t) column].toNearestInt());
    juce::Component::SafePointer<VantrelEditor> window (this);

    menu->showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (target).withMaximumNumColumns (2),
                         [window, column] (int id) { applyRouteChoice (window, column, id); });
}

void VantrelEditor::applyRouteChoice (juce::Component::SafePointer<VantrelEditor> window, int column, int id)
{
    // A choice that arrives after the window closed is dropped.
    if (window == nullptr || id == RouteMenu::dismissed)
        return;

    auto& processor = window->processorRef;
    if (! RouteMenu::apply (column, id, processor.routeSetting, processor.sourceSetting))
        return;

    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));

    // The host's notification may have closed the window.
    if (window != nullptr)
        window->repaint();
}
