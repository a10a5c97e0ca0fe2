// The window's layout and painting. Paint keeps nothing between calls: every rectangle, text
// and path comes again from the bounds and the members the tick fills; its only writes are the
// rectangles the pointer handlers hit-test.

#include "editor/VantrelEditor.h"

#include "editor/WindowLayout.h"
#include "flavour/Flavour.h"
#include "flavour/FlavourWindow.h"
#include "processor/VantrelProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Every text in the window uses this helper, with only the height and weight varying.
juce::Font font (float height, bool bold = false)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

// A 1-px outline falls on whole pixels when drawn half a pixel inside the rectangle.
void outlineRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<int> panel)
{
    // Both panels share this look: a fill rounded at 8 px and a purple outline at alpha 0xcc.
    g.setColour (VantrelUI::kPanel);
    g.fillRoundedRectangle (panel.toFloat(), 8.0f);
    g.setColour (VantrelUI::translucent (VantrelUI::kPurple, 0xcc));
    outlineRounded (g, panel.toFloat(), 8.0f);
}

// Linear level to the meter's height fraction: -60 dB (0.001) at the bottom, 0 dB at the top.
float levelFraction (float v)
{
    // Zero and negative levels return 0 before log10, which is undefined there. For example, v =
    // 0.5 gives about -6.02 dB, which maps to (-6.02 + 60) / 60 ≈ 0.90. v = 0.0001 (-80 dB) is
    // held at -60 and maps to 0.
    if (v <= 0.0f)
        return 0.0f;
    return std::clamp ((std::max (20.0f * std::log10 (v), -60.0f) + 60.0f) / 60.0f, 0.0f, 1.0f);
}

void drawLogo (juce::Graphics& g, juce::Rectangle<int> logoBox)
{
    // The logo is drawn in a 100 x 60 design space, scaled to the logo box's height.
    const auto centre = logoBox.toFloat().getCentre();
    // The fixed factor 0.36 makes the 100 x 60 design 36 x 21.6 px. The translation moves the
    // design's centre (50, 30) onto the box centre.
    const auto t = juce::AffineTransform::scale (0.36f).translated (centre.x - 0.36f * 50.0f, centre.y - 0.36f * 30.0f);

    g.setColour (juce::Colour (0xff5a5a68));
    // The corner radius and line width are given in pixels rather than through t, so they are
    // multiplied by the same 0.36 by hand.
    g.drawRoundedRectangle (juce::Rectangle<float> (2.0f, 3.0f, 96.0f, 54.0f).transformedBy (t), 27.0f * 0.36f,
                            5.0f * 0.36f);

    juce::Path outgoing;
    // Each arrow is a shaft subpath plus a separate arrowhead subpath. Outgoing points right in
    // the upper half; incoming points left in the lower half.
    outgoing.startNewSubPath (20.0f, 22.0f);
    outgoing.lineTo (72.0f, 22.0f);
    outgoing.startNewSubPath (63.0f, 13.0f);
    outgoing.lineTo (73.0f, 22.0f);
    outgoing.lineTo (63.0f, 31.0f);

    juce::Path incoming;
    incoming.startNewSubPath (80.0f, 38.0f);
    incoming.lineTo (28.0f, 38.0f);
    incoming.startNewSubPath (37.0f, 29.0f);
    incoming.lineTo (27.0f, 38.0f);
    incoming.lineTo (37.0f, 47.0f);

    // The stroke width is scaled by hand like the outline's, so the arrows keep the design's
    // thickness relative to the logo.
    const juce::PathStrokeType stroke (6.5f * 0.36f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (juce::Colour (FlavourWindow::kLowerArrowColour));
    g.strokePath (incoming, stroke, t);
    g.setColour (juce::Colour (FlavourWindow::kUpperArrowColour));
    g.strokePath (outgoing, stroke, t);
}

void drawStatus (juce::Graphics& g, juce::Rectangle<int> panel, const juce::String& text, const juce::String& detail,
                 juce::Colour dot)
{
    drawPanel (g, panel);

    // The first line takes the top 22 px of the inset panel: a 10-px dot cell, an 8-px gap, then
    // the headline. The detail gets whatever is left below.
    auto inner = panel.reduced (12, 8);
    auto line1 = inner.removeFromTop (22);
    const auto dotCell = line1.removeFromLeft (10);
    g.setColour (dot);
    g.fillEllipse (dotCell.withSizeKeepingCentre (9, 9).toFloat());

    line1.removeFromLeft (8);
    g.setColour (VantrelUI::kText);
    g.setFont (font (13.5f, true));
    // One line only; the text is squeezed horizontally down to 80% before it is cut short.
    g.drawFittedText (text, line1, juce::Justification::centredLeft, 1, 0.8f);

    g.setColour (VantrelUI::kDim);
    g.setFont (font (12.0f));
    // The detail may wrap onto two lines and is squeezed down to 85% before being cut.
    g.drawFittedText (detail, inner.reduced (0, 2), juce::Justification::centredLeft, 2, 0.85f);
}

void drawScale (juce::Graphics& g, const WindowLayout::Routing& r)
{
    struct Mark
    {
        const char* text;
        float fraction;
    };
    // The fractions follow levelFraction's scale: -6 dB sits at (-6 + 60) / 60 = 0.9, and -48 dB
    // at 0.2.
    static constexpr Mark marks[] { { "0", 1.0f }, { "-6", 0.9f }, { "-12", 0.8f },
                                    { "-24", 0.6f }, { "-36", 0.4f }, { "-48", 0.2f } };

    const auto bottom = (float) r.meterBottom();
    const auto height = (float) r.meterArea.getHeight();
    g.setFont (font (9.5f));

    for (const auto& mark : marks)
    {
        // Marks are measured up from the meter bottom; with a 100-px meter area, the -12 mark lies
        // 80 px above it. Each mark also gets a 1-px guide line across the columns.
        const int y = (int) (bottom - mark.fraction * height);
        g.setColour (VantrelUI::kDim);
        g.drawText (mark.text, juce::Rectangle<int> (r.scale.getX(), y - 6, r.scale.getWidth() - 4, 12),
                    juce::Justification::centredRight);
        g.setColour (juce::Colour (0xff222228));
        g.fillRect (r.columns.getX(), y, r.columns.getWidth(), 1);
    }
}

void drawMeter (juce::Graphics& g, float meterX, float meterW, float top, float bottom, float level, float hold,
                bool clipped)
{
    const auto height = bottom - top;
    const auto yLevel = bottom - levelFraction (level) * height;
    // The zone boundaries are -12 dB at fraction 0.8 and -3 dB at 0.95, since (-3 + 60) / 60 =
    // 0.95. Green lies below y12, amber between, red above y3.
    const auto y12 = bottom - 0.8f * height;
    const auto y3 = bottom - 0.95f * height;

    // Empty or inverted ranges are skipped, so a zone the level does not reach draws nothing.
    const auto segment = [&] (juce::Colour colour, float from, float to) {
        if (from < to)
        {
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> (meterX, from, meterW, to - from));
        }
    };
    // Screen y grows downward, so max picks whichever of the boundary and the level line is lower.
    // At a level fraction of 0.5 only green is drawn, from mid-height to the bottom, and amber's
    // range comes out inverted and is skipped.
    segment (VantrelUI::kGreen, std::max (y12, yLevel), bottom);
    segment (VantrelUI::kAmber, std::max (y3, yLevel), y12);
    segment (VantrelUI::kRed, std::max (top, yLevel), y3);

    // 0.001 is the -60 dB floor; a hold at or below it would sit on the bottom edge and is not
    // drawn.
    if (hold > 0.001f)
    {
        g.setColour (VantrelUI::translucent (VantrelUI::kText, 0xe6));
        // A 2-px bar is centred on the hold's height.
        g.fillRect (juce::Rectangle<float> (meterX, bottom - levelFraction (hold) * height - 1.0f, meterW, 2.0f));
    }

    // The clip lamp is a small bar 7 px above the meter's top. It stays red for as long as the
    // clip flag is set.
    g.setColour (clipped ? VantrelUI::kRed : juce::Colour (0xff2c2c33));
    g.fillRoundedRectangle (meterX, top - 7.0f, meterW, 4.0f, 1.5f);
}
} // namespace

//==============================================================================
void VantrelEditor::resized()
{
    // Only the three child controls are placed here. paint recomputes the same layout for
    // everything it draws itself.
    const auto layout = WindowLayout::compute (getLocalBounds(), Flavour::kTitleAreaWidth);
    muteButton.setBounds (layout.muteButton);
    nameEditor.setBounds (layout.nameEditor);
    trackConfigBox.setBounds (layout.trackConfigBox);
}

void VantrelEditor::paint (juce::Graphics& g)
{
    const auto layout = WindowLayout::compute (getLocalBounds(), Flavour::kTitleAreaWidth);

    g.fillAll (VantrelUI::kBack);
    drawLogo (g, layout.logoBox);

    g.setColour (VantrelUI::kPurple);
    g.setFont (font (20.0f, true));
    g.drawText ("Vantrel", layout.titleWord, juce::Justification::centredLeft);
    g.setColour (VantrelUI::kText);
    g.setFont (font (20.0f));
    g.drawText (Flavour::kTitleWord, layout.flavourWord, juce::Justification::centredLeft);

    drawStatus (g, layout.statusPanel, statusText, statusDetail, statusColour);

    // Routing panel.
    meterPanelBounds = layout.routingPanel;
    // The panel bounds are kept for hit-testing before the panel is drawn.
    drawPanel (g, layout.routingPanel);

    juce::StringArray names;
    // The chosen configuration's layout string is split on spaces into one name per column. There
    // are no names when no configuration is set or it has no layout string.
    if (const auto* choice = processorRef.currentTrackConfig(); choice != nullptr && choice->layout != nullptr)
        names.addTokens (juce::String::fromUTF8 (choice->layout), " ", "");

    // The row positions depend on whether a name row is needed and whether the configuration box
    // is shown.
    const auto rows = WindowLayout::routing (layout.routingPanel, ! names.isEmpty(), configBoxShown);

    g.setColour (VantrelUI::translucent (VantrelUI::kDim, 0xb2));
    g.setFont (font (9.5f));
    g.drawText ("click a number to change its input", rows.hint, juce::Justification::topRight);

    drawScale (g, rows);

    // The processor carries at most 16 channels, the size of columnCells.
    const int n = std::clamp (processorRef.numTrackChannels.load(), 1, kMaxColumns);
    const auto cols = WindowLayout::columns (rows.columns, n);
    const auto meterTop = (float) rows.meterTop();
    const auto meterBottom = (float) rows.meterBottom();
    const auto nameColour = VantrelUI::kPurple.brighter (0.3f);

    for (int k = 0; k < n; ++k)
    {
        // Routing is read from the processor on every paint, so a change shows on the next
        // repaint.
        const auto info = columnInfo (k);
        const auto cx = cols.centre (k);
        const auto meterX = cx - cols.meterW / 2.0f;
        const auto columnX = cx - cols.colW / 2.0f;
        // A column whose box channel is -1 counts as off. It gets a darker meter background, shows
        // "off" and draws no meter.
        const bool routed = info.boxChannel >= 0;

        if (k < names.size())
        {
            g.setColour (nameColour);
            g.setFont (font (10.0f, true));
            g.drawText (names[k], juce::Rectangle<float> (columnX, (float) rows.nameRow.getY(), cols.colW, 13.0f),
                        juce::Justification::centred);
        }

        g.setColour (VantrelUI::kDim);
        g.setFont (font (9.0f));
        g.drawText (info.label, juce::Rectangle<float> (columnX, (float) rows.labelRow.getY(), cols.colW, 13.0f),
                    juce::Justification::centred);

        g.setColour (juce::Colour (routed ? 0xff26262cu : 0xff1a1a1fu));
        g.fillRoundedRectangle (meterX, meterTop, cols.meterW, meterBottom - meterTop, 2.0f);

        const juce::Rectangle<float> cell (cx - cols.cellW / 2.0f, (float) rows.boxRow.getY(), cols.cellW, 18.0f);
        // The cell is stored on every paint so that the pointer handlers hit-test the rectangles
        // just drawn.
        columnCells[(size_t) k] = cell;

        const bool hovered = k == hoverColumn;
        g.setColour (hovered ? VantrelUI::translucent (VantrelUI::kPurple, 0x59) : juce::Colour (0xff222229));
        g.fillRoundedRectangle (cell, 4.0f);
        // A custom column gets a fully opaque outline. A straight column gets a faint one, which
        // brightens when hovered.
        g.setColour (info.custom ? VantrelUI::kPurple
                                 : VantrelUI::translucent (VantrelUI::kPurple, hovered ? 0xe6 : 0x59));
        outlineRounded (g, cell, 4.0f);

        if (routed)
        {
            g.setColour (VantrelUI::kText);
            g.setFont (font (10.5f, true));
            // Box channels are shown 1-based: boxChannel 0 reads "1".
            g.drawText (juce::String (info.boxChannel + 1), cell, juce::Justification::centred);
        }
        else
        {
            g.setColour (VantrelUI::kDim);
            g.setFont (font (9.5f));
            g.drawText ("off", cell, juce::Justification::centred);
        }

        const int m = info.meterChannel;
        // A meter is drawn only when the column is routed and its meter channel is within the 24
        // meter slots. Otherwise the column keeps just its empty background.
        if (routed && m >= 0 && m < kNumMeters)
            drawMeter (g, meterX, cols.meterW, meterTop, meterBottom, meterLevel[(size_t) m], meterHold[(size_t) m],
                       meterClip[(size_t) m]);
    }
}
