#include "editor/RouteMenu.h"

#include "flavour/Flavour.h"
#include "processor/RoutingSetting.h"

namespace
{
constexpr int kDeviceChannels = 24;
constexpr int kSlots = 16;

const char* const kStraightMark = "  (straight)";

juce::String channelItemText (const juce::String& prefix, int channel, int column)
{
    auto text = prefix + juce::String (channel + 1);
    if (channel == column)
        text << kStraightMark;
    return text;
}

void addTail (juce::PopupMenu& menu, bool customRouting)
{
    menu.addSeparator();
    menu.addItem (RouteMenu::resetAll, "Reset all channels to straight", customRouting, false);
}

std::optional<juce::PopupMenu> buildSend (const RouteMenu::Context& c)
{
    const int dev = RoutingSetting::effective (c.routeSetting, c.column);
    if (dev < 0)
        return std::nullopt;

    juce::PopupMenu menu;
    menu.addSectionHeader (c.deviceName + " " + juce::String (dev + 1) + " takes");

    const int trackChannels = juce::jlimit (1, kDeviceChannels, c.channels);
    for (int k = 0; k < trackChannels; ++k)
        menu.addItem (RouteMenu::firstChannel + k, channelItemText ("Track channel ", k, c.column), true, k == c.boxChannel);

    menu.addSeparator();
    menu.addItem (RouteMenu::off, "Off", true, c.boxChannel < 0);

    if (! c.named)
    {
        juce::PopupMenu devices;
        for (int k = 0; k < kDeviceChannels; ++k)
            devices.addItem (RouteMenu::firstDeviceChannel + k, channelItemText (c.deviceName + " ", k, c.column), true, k == dev);

        menu.addSubMenu ("Use a different " + c.deviceName + " channel", devices, true, nullptr, false);
    }

    addTail (menu, c.customRouting);
    return menu;
}

std::optional<juce::PopupMenu> buildReturn (const RouteMenu::Context& c)
{
    // A named device has the channels it was requested with (at least one is listed while the
    // request is still to come); the driver gives no device more than 24.
    const int deviceChannels = c.named ? juce::jlimit (1, kDeviceChannels, c.channelsNeeded) : kDeviceChannels;

    juce::PopupMenu menu;
    menu.addSectionHeader ("Pro Tools track channel " + juce::String (c.column + 1) + " takes");

    for (int d = 0; d < deviceChannels; ++d)
        menu.addItem (RouteMenu::firstChannel + d, channelItemText (c.deviceName + " ", d, c.column), true, d == c.boxChannel);

    menu.addSeparator();
    menu.addItem (RouteMenu::off, "Off", true, c.boxChannel < 0);

    addTail (menu, c.customRouting);
    return menu;
}

// True when id is one of the count ids from first on.
bool inRange (int id, int first, int count)
{
    return id >= first && id < first + count;
}

// The value a channel choice stores: straight for the column's own channel, so the column
// follows a later change of what straight means instead of pinning the index.
int32_t settingFor (int channel, int column)
{
    return channel == column ? (int32_t) RoutingSetting::straight : (int32_t) channel;
}
} // namespace

std::optional<juce::PopupMenu> RouteMenu::build (const Context& context)
{
    return Flavour::kIsReturn ? buildReturn (context) : buildSend (context);
}

bool RouteMenu::apply (int column,
                       int id,
                       std::atomic<int32_t> (&routeSetting)[16],
                       std::atomic<int32_t> (&sourceSetting)[16])
{
    if (column < 0 || column >= kSlots)
        return false;

    if (id == off)
    {
        (Flavour::kIsReturn ? routeSetting : sourceSetting)[column].exchange (RoutingSetting::off);
        return true;
    }

    if (id == resetAll)
    {
        for (int i = 0; i < kSlots; ++i)
        {
            routeSetting[i].exchange (RoutingSetting::straight);
            sourceSetting[i].exchange (RoutingSetting::straight);
        }
        return true;
    }

    // Ranges are tested before anything is subtracted, so no id overflows, whatever int the
    // caller passes.
    if constexpr (Flavour::kIsReturn)
    {
        if (! inRange (id, firstChannel, kDeviceChannels))
            return false;

        routeSetting[column].exchange (settingFor (id - firstChannel, column));
        return true;
    }
    else
    {
        if (inRange (id, firstChannel, kSlots))
        {
            sourceSetting[column].exchange (settingFor (id - firstChannel, column));
            return true;
        }

        if (! inRange (id, firstDeviceChannel, kDeviceChannels))
            return false;

        routeSetting[column].exchange (settingFor (id - firstDeviceChannel, column));
        return true;
    }
}
