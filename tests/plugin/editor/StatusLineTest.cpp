// The status lines and dot of every bridge status, in the flavour this executable is built for.

#include "bridge/BridgeStatus.h"
#include "editor/StatusLine.h"
#include "editor/VantrelUI.h"
#include "flavour/Flavour.h"

#include <gtest/gtest.h>

namespace
{
constexpr bool kReturn = Flavour::kIsReturn;

// The expected texts are UTF-8 byte strings, so they are read with fromUTF8 rather than as plain
// char text.
juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Each row is one expected outcome for a combination of status, naming, mute and flow: the line,
// its detail and the dot colour.
struct Row
{
    int32_t status;
    bool named, muted, flowing;
    const char* text;   // "Q" stands for the quoted display name
    const char* detail; // per flavour where they differ: { send, return }
    const char* detailReturn;
    juce::Colour colour;
};

TEST (StatusLine, EveryStatusNamedAndUnnamedMutedAndFlowing)
{
    // The literal is split after the escape because a hex escape keeps reading hex digits, and the
    // 8 would otherwise join it.
    const char* running = kReturn ? "Receiving from Q  channels 1\xe2\x80\x93" "8" : "Sending to Q  channels 1\xe2\x80\x93" "8";
    const char* mutedLine = kReturn ? "Muted: the audio from Q is silenced" : "Muted: nothing is being sent to Q";
    const char* mutedDetail = kReturn ? "Click MUTE to hear it again." : "Pro Tools still plays normally. Click MUTE to send again.";
    const char* install = "Install Vantrel (it adds the device), then reopen this window.";
    const char* creating = "Creating it\xe2\x80\xa6 If this stays, run the Vantrel installer again.";
    const char* notRunning = "Starts when Pro Tools plays audio through this plug-in.";
    const char* retrying = "Check it in Audio MIDI Setup. Retrying\xe2\x80\xa6";
    const char* newer = kReturn ? "Run the Vantrel installer, or clear the name to use Vantrel Return."
                                : "Run the Vantrel installer, or clear the name to use Vantrel Send.";

    // A running, unmuted bridge is green while flowing and amber when not. A muted running bridge,
    // start failures and the driver message are red, and idle is dim. A missing device is red with
    // the install detail unless named, when it is amber with the creating detail.
    const Row rows[] = {
        { BridgeStatus::notFound, false, false, false, "Can't find the Q device", install, install, VantrelUI::kRed },
        { BridgeStatus::notFound, true, true, true, "Can't find the Q device", creating, creating, VantrelUI::kAmber },
        { BridgeStatus::idle, false, true, true, "Not running", notRunning, notRunning, VantrelUI::kDim },
        { BridgeStatus::idle, true, false, false, "Not running", notRunning, notRunning, VantrelUI::kDim },
        { BridgeStatus::running, false, true, true, mutedLine, mutedDetail, mutedDetail, VantrelUI::kRed },
        { BridgeStatus::running, true, true, false, mutedLine, mutedDetail, mutedDetail, VantrelUI::kRed },
        { BridgeStatus::running, false, false, true, running, "Device at 48.0 kHz", "Device at 48.0 kHz", VantrelUI::kGreen },
        { BridgeStatus::running, true, false, false, running, "Device at 48.0 kHz", "Device at 48.0 kHz", VantrelUI::kAmber },
        { BridgeStatus::startFailed, false, false, true, "Couldn't connect to the Q device", retrying, retrying, VantrelUI::kRed },
        { BridgeStatus::startFailed, true, true, false, "Couldn't connect to the Q device", retrying, retrying, VantrelUI::kRed },
        { BridgeStatus::needsNewerDriver, true, false, false, "Named devices need the newer Vantrel driver", newer, newer, VantrelUI::kRed },
        { BridgeStatus::needsNewerDriver, false, true, true, "Named devices need the newer Vantrel driver", newer, newer, VantrelUI::kRed },
    };

    for (const auto& row : rows)
    {
        StatusLine::Input input;
        input.status = row.status;
        input.named = row.named;
        // A named instance shows the plug-in name plus a parenthesised name holding a non-ASCII
        // character, which must survive the quoting.
        input.displayName = row.named ? u8 (Flavour::kPluginName) + u8 (" (Vocals \xc3\xa9)") : u8 (Flavour::kPluginName);
        input.muted = row.muted;
        input.flowing = row.flowing;
        input.channels = 8;
        input.deviceRate = 48000.0;

        const auto line = StatusLine::make (input);
        SCOPED_TRACE (testing::Message() << "status " << row.status << " named " << row.named << " muted " << row.muted
                                         << " flowing " << row.flowing);
        // Every Q is replaced by the quoted display name, so the row texts use Q only as the
        // placeholder. For example, the unnamed Send row reads Sending to "Vantrel Send" followed
        // by the channel range.
        EXPECT_EQ (line.text, u8 (row.text).replace ("Q", "\"" + input.displayName + "\""));
        EXPECT_EQ (line.detail, u8 (kReturn ? row.detailReturn : row.detail));
        EXPECT_EQ (line.colour, row.colour);
    }
}

TEST (StatusLine, RoutingSuffixAndRateLine)
{
    // One channel is named singly and more as a range from 1. With custom routing the suffix is
    // the same for every count.
    EXPECT_EQ (StatusLine::routingSuffix (false, 1), "channel 1");
    EXPECT_EQ (StatusLine::routingSuffix (false, 2), u8 ("channels 1\xe2\x80\x93" "2"));
    EXPECT_EQ (StatusLine::routingSuffix (false, 16), u8 ("channels 1\xe2\x80\x93" "16"));
    for (int n : { 1, 2, 8, 16 })
        EXPECT_EQ (StatusLine::routingSuffix (true, n), "(custom routing)");

    // Rates are shown in kilohertz with one decimal, keeping a trailing zero: 48000 gives 48.0 and
    // 176400 gives 176.4.
    const std::pair<double, const char*> rates[] = {
        { 44100.0, "44.1" }, { 48000.0, "48.0" }, { 88200.0, "88.2" }, { 96000.0, "96.0" }, { 176400.0, "176.4" },
    };
    for (auto [rate, text] : rates)
        EXPECT_EQ (StatusLine::rateInKilohertz (rate), text) << rate;

    // The fields left unset keep Input's defaults. With them a running bridge gives the unmuted
    // line with a one-channel suffix and the rate detail.
    StatusLine::Input input;
    input.status = BridgeStatus::running;
    input.displayName = Flavour::kPluginName;
    input.channels = 1;
    input.deviceRate = 44100.0;
    const auto line = StatusLine::make (input);
    EXPECT_EQ (line.text, juce::String (kReturn ? "Receiving from \"Vantrel Return\"  channel 1" : "Sending to \"Vantrel Send\"  channel 1"));
    EXPECT_EQ (line.detail, "Device at 44.1 kHz");

    // Custom routing replaces the channel range that follows the quoted name.
    input.customRouting = true;
    EXPECT_TRUE (StatusLine::make (input).text.endsWith ("\"  (custom routing)"));
}
} // namespace
