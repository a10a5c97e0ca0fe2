/*
 * Slices the window's bounds into fixed rectangles: compute cuts a 14-pixel margin, then the
 * 28-pixel header, a 70-pixel status panel and the routing panel; routing cuts that panel into
 * rows from the bottom up; columns centres n columns of at most 44 pixels each. Every removeFrom
 * call shrinks its source rectangle, so the order of the cuts sets each position.
 */
#include "editor/WindowLayout.h"

#include <algorithm>

WindowLayout WindowLayout::compute (juce::Rectangle<int> bounds, int titleAreaWidth)
{
    WindowLayout l;
    auto content = bounds.reduced (14);
    l.content = content;

    l.header = content.removeFromTop (28);
    auto header = l.header;
    l.muteButton = header.removeFromRight (72).reduced (0, 2);
    // Cut from the whole header, not the copy the mute button came from; e.g. a title area of 184
    // gives a 112-pixel field ending 296 pixels in.
    l.nameEditor = l.header.withTrimmedLeft (titleAreaWidth)
                       .withWidth (std::max (0, kNameFieldEnd - titleAreaWidth))
                       .reduced (0, 2);

    auto title = l.header;
    l.logoBox = title.removeFromLeft (36).withSizeKeepingCentre (36, 22);
    title.removeFromLeft (8);
    l.titleWord = title.removeFromLeft (84);
    l.flavourWord = title;

    content.removeFromTop (10);
    l.statusPanel = content.removeFromTop (70);
    content.removeFromTop (10);
    l.routingPanel = content;

    l.trackConfigBox = l.routingPanel.reduced (10, 6).removeFromTop (19).removeFromLeft (190);
    return l;
}

WindowLayout::Routing WindowLayout::routing (juce::Rectangle<int> routingPanel, bool hasChannelNames,
                                             bool configBoxShown)
{
    Routing r;
    r.hint = routingPanel.reduced (10, 3).removeFromTop (12);

    auto inner = routingPanel.reduced (8);
    r.inner = inner;
    r.boxRow = inner.removeFromBottom (18);
    r.labelRow = inner.removeFromBottom (13);
    if (hasChannelNames)
        r.nameRow = inner.removeFromBottom (13);
    inner.removeFromBottom (2);
    inner.removeFromTop (configBoxShown ? 28 : 18);
    r.meterArea = inner;
    r.scale = inner.removeFromLeft (24);
    r.columns = inner;
    return r;
}

WindowLayout::Columns WindowLayout::columns (juce::Rectangle<int> columnsArea, int n)
{
    const auto width = (float) columnsArea.getWidth();
    const auto count = (float) std::max (1, n);

    Columns c;
    // E.g. 600 wide with n = 8: colW 44, x0 = x + 124, meterW 22, cellW 30.
    c.colW = std::min (width / count, 44.0f);
    c.x0 = (float) columnsArea.getX() + (width - count * c.colW) / 2.0f;
    c.meterW = std::min (c.colW - 6.0f, 22.0f);
    c.cellW = std::min (c.colW - 4.0f, 30.0f);
    return c;
}
