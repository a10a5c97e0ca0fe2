#include "plugin_host/WindowPicture.h"

#include <cstdlib>

void WindowPicture::useFontFolder (const char* folder)
{
    setenv ("JUCE_FONT_PATH", folder, 0);
}

juce::Image WindowPicture::render (juce::Component& window)
{
    juce::Image picture (juce::Image::ARGB, juce::jmax (1, window.getWidth()), juce::jmax (1, window.getHeight()), true,
                         juce::SoftwareImageType());
    juce::Graphics g (picture);
    window.paintEntireComponent (g, true);
    return picture;
}

bool WindowPicture::writePng (const juce::Image& picture, const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory())
        return false;

    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (picture, out) && out.getStatus().wasOk();
}
