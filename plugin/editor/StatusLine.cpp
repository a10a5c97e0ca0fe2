/*
 * Turns a snapshot of bridge and processor state into the status panel's headline, detail line and
 * dot colour. make picks the case from the bridge status. Only the running case looks at mute,
 * flow, routing and device rate, and the two helpers format that case's headline suffix and
 * detail. Nothing outside the input is read, so equal inputs give equal lines.
 */
#include "editor/StatusLine.h"

#include "bridge/BridgeStatus.h"
#include "editor/VantrelUI.h"
#include "flavour/FlavourTexts.h"

namespace
{
// Literals holding non-ASCII bytes pass through here so that they are decoded as UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

juce::String StatusLine::routingSuffix (bool customRouting, int channels)
{
    // Custom routing takes precedence over the count: once any setting is not straight, no channel
    // range is named.
    if (customRouting)
        return "(custom routing)";

    // Only a count of exactly 1 gets the singular form; every other count, including 0, falls
    // through to the range form.
    if (channels == 1)
        return "channel 1";

    return utf8 ("channels 1\xe2\x80\x93") + juce::String (channels);
}

juce::String StatusLine::rateInKilohertz (double rate)
{
    // With one decimal place, 88200 gives "88.2" and 96000 gives "96.0".
    return juce::String (rate / 1000.0, 1);
}

StatusLine StatusLine::make (const Input& input)
{
    // The device name is quoted once here and spliced into whichever headline the case builds.
    const auto quoted = "\"" + input.displayName + "\"";
    StatusLine line;

    switch (input.status)
    {
        case BridgeStatus::notFound:
            line.text = "Can't find the " + quoted + " device";
            // A missing named device gets an amber dot and a note that it is being created. A
            // missing unnamed device gets a red dot and a pointer to installing.
            line.detail = input.named ? utf8 ("Creating it\xe2\x80\xa6 If this stays, run the Vantrel installer again.")
                                      : utf8 ("Install Vantrel (it adds the device), then reopen this window.");
            line.colour = input.named ? VantrelUI::kAmber : VantrelUI::kRed;
            break;

        case BridgeStatus::running:
            // Mute is checked first among running states. A muted bridge shows red and the muted
            // texts, and routing, rate and flow are left out.
            if (input.muted)
            {
                line.text = utf8 (FlavourTexts::kMutedBefore) + quoted + utf8 (FlavourTexts::kMutedAfter);
                line.detail = utf8 (FlavourTexts::kMutedDetail);
                line.colour = VantrelUI::kRed;
            }
            else
            {
                line.text = utf8 (FlavourTexts::kRunningBefore) + quoted + "  "
                            + routingSuffix (input.customRouting, input.channels);
                line.detail = "Device at " + rateInKilohertz (input.deviceRate) + " kHz";
                // The dot is green only while the FIFO delivers whole blocks, so a running
                // instance that is short of data stays amber.
                line.colour = input.flowing ? VantrelUI::kGreen : VantrelUI::kAmber;
            }
            break;

        case BridgeStatus::startFailed:
            line.text = "Couldn't connect to the " + quoted + " device";
            line.detail = utf8 ("Check it in Audio MIDI Setup. Retrying\xe2\x80\xa6");
            line.colour = VantrelUI::kRed;
            break;

        case BridgeStatus::needsNewerDriver:
            line.text = "Named devices need the newer Vantrel driver";
            line.detail = "Run the Vantrel installer, or clear the name to use " + utf8 (Flavour::kPluginName) + ".";
            line.colour = VantrelUI::kRed;
            break;

        case BridgeStatus::idle:
        // Any status outside the four named cases also lands here, so text, detail and colour are
        // always set.
        default: // the bridge publishes no other value
            line.text = "Not running";
            line.detail = "Starts when Pro Tools plays audio through this plug-in.";
            line.colour = VantrelUI::kDim;
            break;
    }

    return line;
}
