/*
 * Helpers the editor tests share. OpenWindow prepares a headless instance and opens its window.
 * renderAndKeep paints a window and keeps the picture as a PNG named after the running test. near,
 * countNear and pixelIs compare colours channel by channel within a tolerance. pumpUntil runs the
 * message loop, which nothing else does on the test thread.
 */
#include "EditorTestSupport.h"

#include <cstdlib>

// The channel count, the 48 kHz rate and the 512-frame slice are all set before initialize, and
// the window opens only after it. A window that is not a VantrelEditor fails the expectation below
// and leaves window null.
OpenWindow::OpenWindow (int channels)
{
    instance = std::make_unique<HeadlessInstance>();
    EXPECT_TRUE (instance->setChannelCount (channels));
    instance->setStreamSampleRate (48000.0);
    instance->setMaximumFramesPerSlice (512);
    instance->initialize();
    window = dynamic_cast<VantrelEditor*> (instance->openEditor());
    EXPECT_NE (window, nullptr);
}

juce::Image renderAndKeep (VantrelEditor& window, const juce::String& suffix)
{
    auto picture = WindowPicture::render (window);

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    juce::String name = info != nullptr ? juce::String (info->test_suite_name()) + "." + info->name() : "picture";
    // Suite RealWindow, test Clicks and suffix a give RealWindow.Clicks-a, with any slash turned
    // into an underscore. A run without fonts adds -no-fonts, so its picture sits beside the
    // normal one.
    name = name.replaceCharacters ("/", "_") + (suffix.isEmpty() ? "" : "-" + suffix);
    if (juce::Font::findAllTypefaceNames().isEmpty())
        name += "-no-fonts";
    const auto folder = juce::File (VANTREL_TEST_PICTURES).getChildFile (Flavour::kIsReturn ? "return" : "send");
    EXPECT_TRUE (WindowPicture::writePng (picture, folder.getChildFile (name + ".png")));
    return picture;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
        && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

int countNear (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    // The area is half-open: a 3 by 2 area at the origin visits six pixels.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (picture.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return count;
}

bool pumpUntil (const std::function<bool()>& done)
{
    // 500 slices of 10 ms make about five seconds. done() is asked once more after the loop, so a
    // condition met in the last slice still counts.
    for (int i = 0; i < 500 && ! done(); ++i)
        HeadlessInstance::runMessageLoop (10);
    return done();
}

::testing::AssertionResult pixelIs (const juce::Image& picture, int x, int y, juce::Colour expected, int tolerance)
{
    const auto actual = picture.getPixelAt (x, y);
    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}
