#include "InstanceSession.h"

#include "DeviceClient.h"
#include "DeviceListing.h"

#include "editor/VantrelEditor.h"
#include "flavour/Flavour.h"
#include "plugin_host/WindowDisplay.h"
#include "plugin_host/WindowPicture.h"
#include "processor/Utf8Text.h"

#include <cmath>
#include <cstdio>

InstanceSession::InstanceSession(const std::string& name, int channels, double hostRate, int blockFrames)
    : instance((WindowPicture::useFontFolder(), std::make_unique<HeadlessInstance>()))
{
    vantrel = &dynamic_cast<VantrelProcessor&>(instance->getProcessor());
    instance->setChannelCount(channels);
    instance->setStreamSampleRate(hostRate);
    instance->setMaximumFramesPerSlice(blockFrames);
    // Sized and checked: --name may hold bytes that are not UTF-8.
    vantrel->setInstanceName(Utf8Text::decode(name.data(), int(name.size())));
    instance->initialize();

    const auto b = bridge();
    std::printf("Opened \"%s\"%s%s%s in the headless host: %d channel%s at %.0f Hz, %d-frame blocks\n",
                vantrel->getName().toRawUTF8(), name.empty() ? "" : " named \"", name.c_str(), name.empty() ? "" : "\"",
                vantrel->numTrackChannels.load(), vantrel->numTrackChannels.load() == 1 ? "" : "s", hostRate,
                blockFrames);
    std::printf("  bridge \"%s\" (device UID %s)\n", b->displayName().toRawUTF8(), b->uid.toRawUTF8());
}

InstanceSession::~InstanceSession()
{
    close();
}

const char* InstanceSession::statusText(int32_t status)
{
    switch (status)
    {
        case BridgeStatus::notFound: return "device not found";
        case BridgeStatus::idle: return "idle";
        case BridgeStatus::running: return "running";
        case BridgeStatus::startFailed: return "start failed";
        case BridgeStatus::needsNewerDriver: return "needs a newer driver";
        default: return "?";
    }
}

AudioObjectID InstanceSession::bringUp(Timeline& timeline)
{
    const auto b = bridge();
    const std::string uid = b->uid.toStdString();
    const bool named = b->name.isNotEmpty();
    int32_t shownStatus = -1;
    AudioObjectID shownDevice = kAudioObjectUnknown;
    const bool up = timeline.waitFor(
        [&] {
            const int32_t status = b->status.load();
            const AudioObjectID device = deviceForUID(uid);
            if (status != shownStatus || device != shownDevice)
            {
                std::printf("  %5.2f s  bridge: %s", timeline.seconds(), statusText(status));
                if (device != kAudioObjectUnknown)
                    std::printf(", device %u \"%s\"%s", device, stringProperty(device, kAudioObjectPropertyName).c_str(),
                                named && shownDevice == kAudioObjectUnknown ? " created by the driver on its request" : "");
                if (named)
                    std::printf(", %d channel%s announced", b->channelsNeeded.load(),
                                b->channelsNeeded.load() == 1 ? "" : "s");
                std::printf("\n");
                shownStatus = status;
                shownDevice = device;
            }
            return status == BridgeStatus::running;
        },
        5.0);
    return up ? deviceForUID(uid) : kAudioObjectUnknown;
}

bool InstanceSession::settleDeviceRate(DeviceClient& otherClient, double rate, Timeline& timeline)
{
    const auto b = bridge();
    const double host = b->hostRate.load();
    // The bridge asks the device once for its host's rate when it sees the device at another
    // rate that the device could leave for the host's, and not again on the same device until it
    // has asked for another rate. So a client that wants the device at another rate sets it, lets
    // the bridge make its one request, and sets it again; from then on the bridge follows. (The
    // bridge's request record belongs to its tick, which runs on this thread, the message
    // thread.)
    const bool bridgeWillAsk = std::abs(host - rate) > 0.5 && otherClient.offersRate(host);
    const auto deviceAt = [&](double r, double timeoutSeconds) {
        return timeline.waitFor([&] { return otherClient.nominalRate() == r; }, timeoutSeconds);
    };

    // A request the bridge has made lands later, through the server: wait for it, or it could
    // overtake ours.
    if (b->lastRateRequest > 0)
        deviceAt(b->lastRateRequest, 2.0);

    for (int round = 0; round < 2; ++round)
    {
        const bool bridgeHasAsked = b->lastRateRequest == host;
        const double current = otherClient.nominalRate();
        if (current != rate)
        {
            std::printf("  %5.2f s  device at %.0f Hz%s; the other client sets it to %.0f Hz%s\n", timeline.seconds(),
                        current, bridgeHasAsked ? " (the bridge asked for the host's rate)" : "", rate,
                        round > 0 ? " again, and the bridge, having asked once, follows" : "");
            otherClient.requestNominalRate(rate);
            deviceAt(rate, 2.0);
        }
        if (! bridgeWillAsk || bridgeHasAsked)
            break;
        // The bridge sees the device leave its host's rate and asks for it back, once.
        if (timeline.waitFor([&] { return b->lastRateRequest == host; }, 2.0))
            deviceAt(host, 2.0);
    }

    const bool settled = timeline.waitFor(
        [&] {
            return otherClient.nominalRate() == rate && b->deviceRate.load() == rate
                && b->status.load() == BridgeStatus::running;
        },
        5.0);
    std::printf("  %5.2f s  device at %.0f Hz, bridge %s at %.0f Hz; FIFO %.0f Hz -> %.0f Hz\n", timeline.seconds(),
                otherClient.nominalRate(), statusText(b->status.load()), b->deviceRate.load(),
                fifo().writerRate.load(), fifo().readerRate.load());
    return settled;
}

void InstanceSession::openWindow(bool show)
{
    auto* window = instance->openEditor();
    if (window == nullptr || ! show)
        return;

    if (! WindowDisplay::isConnected() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::printf("  --show: no display to show the window on (is DISPLAY set?); pictures only\n");
        return;
    }
    window->setName(vantrel->getName());
    window->setTopLeftPosition(Flavour::kIsReturn ? 620 : 60, 80);
    window->addToDesktop(juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasMinimiseButton
                         | juce::ComponentPeer::windowAppearsOnTaskbar);
    window->setVisible(true);
    std::printf("  showing the window \"%s\" for the length of the run\n", vantrel->getName().toRawUTF8());
}

void InstanceSession::windowTick()
{
    if (auto* window = dynamic_cast<VantrelEditor*>(instance != nullptr ? instance->getEditor() : nullptr))
    {
        window->timerCallback();
        windowTickedByJob = true;
    }
}

bool InstanceSession::writeWindowPicture(const std::string& path, const char* what)
{
    auto* window = dynamic_cast<VantrelEditor*>(instance != nullptr ? instance->getEditor() : nullptr);
    if (window == nullptr || path.empty())
        return false;

    // The picture shows the window as its last tick left it, as a user would see it then; a
    // window whose ticks come from real time gets one now, so its status and meters are current.
    if (! windowTickedByJob)
        window->timerCallback();
    const bool written = WindowPicture::writePng(WindowPicture::render(*window), juce::File(path));
    if (written)
        std::printf("  window picture %s: %s\n", what, path.c_str());
    else
        std::printf("  cannot write the window picture \"%s\"\n", path.c_str());
    return written;
}

void InstanceSession::close()
{
    if (instance == nullptr)
        return;
    instance->closeEditor();
    const std::string uid = bridge()->uid.toStdString();
    const bool named = bridge()->name.isNotEmpty();
    instance->uninitialize();
    instance.reset();
    vantrel = nullptr;
    if (named)
        std::printf("Closed the instance: its named device %s\n",
                    deviceForUID(uid) == kAudioObjectUnknown ? "is gone (the bridge asked the driver to remove it)"
                                                             : "is still there");
}
