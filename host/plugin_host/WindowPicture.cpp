#include "plugin_host/WindowPicture.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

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
    // Other writers may be creating the same folders at this moment (processes side by side
    // writing into one new folder). The framework's createDirectory reports a folder
    // that appeared between its check and its mkdir as a failure; the standard library's takes
    // a folder that is there as done.
    const auto folder = file.getParentDirectory();
    std::error_code error;
    std::filesystem::create_directories (folder.getFullPathName().toStdString(), error);
    if (! folder.isDirectory())
        return false;

    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (picture, out) && out.getStatus().wasOk();
}
