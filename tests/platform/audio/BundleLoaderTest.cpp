// Loading driver bundle folders: the plist's factory for the AudioServerPlugIn type is found,
// called and initialised; broken bundles are refused.
#include "ServerTestSupport.h"

#include <platform/AudioServer.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Builds an Info.plist whose one factory UUID is listed under CFPlugInFactories and is also the
// only implementation listed for typeUUID. Each broken case can then change just the type, the
// factory symbol name or the executable name.
std::string plist(const std::string& typeUUID, const std::string& factoryName, const std::string& executable)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>test.broken</string>"
           "<key>CFBundleExecutable</key><string>" + executable + "</string>"
           "<key>CFPlugInFactories</key><dict><key>11111111-2222-3333-4444-555555555555</key><string>"
           + factoryName + "</string></dict>"
           "<key>CFPlugInTypes</key><dict><key>" + typeUUID + "</key><array>"
           "<string>11111111-2222-3333-4444-555555555555</string></array></dict>"
           "</dict></plist>\n";
}

// A bundle folder in a fresh temporary place: Info.plist with the text, and optionally the fake
// bundle's module as its executable.
fs::path makeBundle(const std::string& name, const std::string& infoPlist, bool withExecutable)
{
    // The parent folder is keyed by the process id, so separate test processes never write into
    // each other's bundles. RefusesBrokenBundles removes this whole per-process parent at its end.
    const fs::path bundle = fs::temp_directory_path() / ("vantrel-audio-test-" + std::to_string(::getpid())) / name;
    fs::create_directories(bundle / "Contents" / "MacOS");
    // The temporary stream is flushed and closed at the end of the statement, so the plist is on
    // disk before any load reads it.
    std::ofstream(bundle / "Contents" / "Info.plist") << infoPlist;
    if (withExecutable)
        fs::copy_file(fs::path(FAKE_BUNDLE) / "Contents" / "MacOS" / "FakeAudioDriver",
                      bundle / "Contents" / "MacOS" / "FakeAudioDriver", fs::copy_options::overwrite_existing);
    return bundle;
}

TEST(BundleLoader, LoadsTheFactoryTheBundleRegisters)
{
    AudioObjectID plugIn = 0;
    // The fake bundle's factory creates a driver whose device UID is "bundle-device", which is why
    // the lookup below finds that device and expects this plug-in as its owner.
    ASSERT_EQ(AudioServer_LoadDriverBundle(FAKE_BUNDLE, &plugIn), 0);
    EXPECT_NE(plugIn, kAudioObjectUnknown);
    EXPECT_EQ(translate(kAudioHardwarePropertyTranslateBundleIDToPlugIn, "test.fake.bundle"), plugIn);

    const AudioObjectID device = translate(kAudioHardwarePropertyTranslateUIDToDevice, "bundle-device");
    EXPECT_NE(device, kAudioObjectUnknown);
    AudioObjectID owner = 0;
    ASSERT_EQ(getValue(device, kAudioObjectPropertyOwner, owner), 0);
    EXPECT_EQ(owner, plugIn);

    // Loading it again gives the same plug-in.
    AudioObjectID again = 0;
    // A second load of the same path must give back the same ID and leave the plug-in list with
    // one entry, not two.
    ASSERT_EQ(AudioServer_LoadDriverBundle(FAKE_BUNDLE, &again), 0);
    EXPECT_EQ(again, plugIn);
    EXPECT_EQ(getIDs(kAudioObjectSystemObject, kAudioHardwarePropertyPlugInList), std::vector<AudioObjectID> { plugIn });
}

TEST(BundleLoader, RefusesBrokenBundles)
{
    const std::string asType = "443ABAB8-E7B3-491A-B985-BEB9187030DB";
    struct Case
    {
        const char* name;
        std::string infoPlist;
        bool withExecutable;
    };
    const Case cases[] = {
        { "not a plist", "CFBundleIdentifier=test", true },
        { "other plug-in type", plist("00000000-0000-0000-0000-000000000000", "FakeBundle_Create", "FakeAudioDriver"),
          true },
        { "factory not exported", plist(asType, "NoSuchFactory", "FakeAudioDriver"), true },
        { "executable missing", plist(asType, "FakeBundle_Create", "FakeAudioDriver"), false },
        { "unterminated dict", "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>x</string>", true },
    };
    for (const auto& c : cases)
    {
        const fs::path bundle = makeBundle(c.name, c.infoPlist, c.withExecutable);
        // 12345 is a sentinel: a refused load must leave the out-parameter untouched, whichever
        // case refused it.
        AudioObjectID plugIn = 12345;
        EXPECT_EQ(AudioServer_LoadDriverBundle(bundle.c_str(), &plugIn), kAudioHardwareIllegalOperationError)
            << c.name;
        EXPECT_EQ(plugIn, 12345u) << c.name;
    }
    // A folder that does not exist is refused with the same status, and a null out-pointer is
    // accepted on that path.
    EXPECT_EQ(AudioServer_LoadDriverBundle("/nonexistent/Nothing.driver", nullptr), kAudioHardwareIllegalOperationError);
    // Removes every case bundle at once, because each was made under this per-process parent.
    fs::remove_all(fs::temp_directory_path() / ("vantrel-audio-test-" + std::to_string(::getpid())));
}

} // namespace
