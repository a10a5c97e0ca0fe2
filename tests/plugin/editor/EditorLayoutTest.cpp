// Where the window puts its controls, panels, rows and columns.

#include "EditorTestSupport.h"

#include "editor/WindowLayout.h"

namespace
{
using R = juce::Rectangle<int>;
}

// The window is 510 x 314; only the title area's width differs between the flavours.
TEST (EditorLayout, FixedRectanglesOfBothFlavours)
{
    // There is one title width per flavour. Only the name field moves: it starts 14 px after the
    // title area (198 or 212) and always ends at x 310, so its width shrinks from 112 to 98.
    for (const int titleWidth : { 184, 198 })
    {
        SCOPED_TRACE (titleWidth);
        const auto l = WindowLayout::compute ({ 0, 0, 510, 314 }, titleWidth);

        // Content is the window inset by 14 px on each side: 510 − 28 = 482 and 314 − 28 = 286.
        EXPECT_EQ (l.content, R (14, 14, 482, 286));
        EXPECT_EQ (l.header, R (14, 14, 482, 28));
        EXPECT_EQ (l.muteButton, R (424, 16, 72, 24));
        EXPECT_EQ (l.nameEditor, titleWidth == 184 ? R (198, 16, 112, 24) : R (212, 16, 98, 24));
        EXPECT_EQ (l.nameEditor.getRight(), 310);
        EXPECT_EQ (l.trackConfigBox, R (24, 138, 190, 19));
        EXPECT_EQ (l.logoBox, R (14, 17, 36, 22));
        EXPECT_EQ (l.titleWord, R (58, 14, 84, 28));
        EXPECT_EQ (l.flavourWord, R (142, 14, 354, 28));
        EXPECT_EQ (l.statusPanel, R (14, 52, 482, 70));
        EXPECT_EQ (l.routingPanel, R (14, 132, 482, 168));
    }
}

TEST (EditorLayout, RoutingRowsFollowNamesAndTheBox)
{
    const struct
    {
        bool names, boxShown;
        int meterTop, meterBottom;
    } cases[] { { true, true, 168, 246 }, { true, false, 158, 246 }, { false, true, 168, 259 }, { false, false, 158, 259 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("names ") + (c.names ? "yes" : "no") + ", box " + (c.boxShown ? "shown" : "hidden"));
        // The panel passed in is the routingPanel rectangle that compute returns for the window.
        const auto r = WindowLayout::routing ({ 14, 132, 482, 168 }, c.names, c.boxShown);

        EXPECT_EQ (r.inner, R (22, 140, 466, 152));
        EXPECT_EQ (r.boxRow, R (22, 274, 466, 18));
        EXPECT_EQ (r.labelRow, R (22, 261, 466, 13));
        EXPECT_EQ (r.nameRow, c.names ? R (22, 248, 466, 13) : R());
        EXPECT_EQ (r.hint, R (24, 135, 462, 12));
        EXPECT_EQ (r.meterTop(), c.meterTop);
        EXPECT_EQ (r.meterBottom(), c.meterBottom);
        // A 24-px scale sits at the left of the inner area. The columns take the rest: x 22 + 24 =
        // 46, width 466 − 24 = 442.
        EXPECT_EQ (r.scale, R (22, c.meterTop, 24, c.meterBottom - c.meterTop));
        EXPECT_EQ (r.columns, R (46, c.meterTop, 442, c.meterBottom - c.meterTop));
    }
}

TEST (EditorLayout, ColumnGeometry)
{
    const struct
    {
        int n;
        float colW, meterW, cellW, firstCentre, lastCentre;
    } cases[] {
        { 1, 44.0f, 22.0f, 30.0f, 267.0f, 267.0f },
        { 2, 44.0f, 22.0f, 30.0f, 245.0f, 289.0f },
        { 6, 44.0f, 22.0f, 30.0f, 157.0f, 377.0f },
        { 16, 27.625f, 21.625f, 23.625f, 59.8125f, 474.1875f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        // Example: the 442-px area is centred on 46 + 221 = 267. Two 44-px columns centre at 267 ∓
        // 22, giving 245 and 289. Sixteen columns narrow to 442 / 16 = 27.625, so the first centre
        // is 46 + 13.8125.
        const auto cols = WindowLayout::columns ({ 46, 158, 442, 101 }, c.n);
        EXPECT_FLOAT_EQ (cols.colW, c.colW);
        EXPECT_FLOAT_EQ (cols.meterW, c.meterW);
        EXPECT_FLOAT_EQ (cols.cellW, c.cellW);
        EXPECT_FLOAT_EQ (cols.centre (0), c.firstCentre);
        EXPECT_FLOAT_EQ (cols.centre (c.n - 1), c.lastCentre);
    }
}

// The controls of this flavour's window sit where the table says, whether the box is shown.
TEST (EditorLayout, ControlsOfTheOpenWindow)
{
    OpenWindow w (2);
    auto& e = w.editor();

    EXPECT_EQ (e.muteButton.getBounds(), R (424, 16, 72, 24));
    // The Return flavour's wider title leaves a narrower name field.
    EXPECT_EQ (e.nameEditor.getBounds(), Flavour::kIsReturn ? R (212, 16, 98, 24) : R (198, 16, 112, 24));

    for (const bool shown : { true, false })
    {
        // The box keeps the same bounds whether it is shown or hidden.
        e.trackConfigBox.setVisible (shown);
        e.resized();
        EXPECT_EQ (e.trackConfigBox.getBounds(), R (24, 138, 190, 19));
    }
}

// Paint records what the pointer handlers hit-test: the routing panel and one box per column.
TEST (EditorLayout, PaintRecordsPanelAndNumberBoxes)
{
    const struct
    {
        int channels;
        float firstX, width;
    } cases[] { { 0, 252.0f, 30.0f }, { 1, 252.0f, 30.0f }, { 2, 230.0f, 30.0f }, { 16, 48.0f, 23.625f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        // The window opens with at least one channel, and numTrackChannels is set afterwards so
        // the zero case can be drawn.
        OpenWindow w (juce::jmax (1, c.channels));
        auto& e = w.editor();
        // The panel bounds stay empty until a paint records them.
        EXPECT_EQ (e.meterPanelBounds, R());
        w.processor().numTrackChannels.store (c.channels);

        renderAndKeep (e, juce::String (c.channels));

        EXPECT_EQ (e.meterPanelBounds, R (14, 132, 482, 168));
        EXPECT_EQ (e.columnCells[0], juce::Rectangle<float> (c.firstX, 274.0f, c.width, 18.0f));
        // Boxes past the drawn columns stay empty. At least one column is drawn, even with zero
        // channels.
        for (int k = juce::jmax (1, c.channels); k < VantrelEditor::kMaxColumns; ++k)
            EXPECT_TRUE (e.columnCells[(size_t) k].isEmpty()) << k;
    }
}
