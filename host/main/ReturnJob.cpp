// The Return direction: a second client plays a signal into the Return device at the device's
// rate, a Return instance in the headless host brings it through the FIFO into its track at the
// host's rate (its clock running a little fast), and the track's output goes to a WAV file.
#include "DevicePlayer.h"
#include "FifoMeter.h"
#include "InstanceSession.h"
#include "JobEnvironment.h"
#include "JobEvents.h"
#include "JobPlot.h"
#include "JobReport.h"
#include "LossAccount.h"
#include "LossAnalysis.h"
#include "Timeline.h"
#include "UncaughtException.h"
#include "WriterLog.h"

#include "plugin_host/WindowDisplay.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr double kLeadSeconds = 0.5; // silence before the signal, while the FIFO fills
constexpr double kTailSeconds = 0.5; // silence after it, while the FIFO drains
} // namespace

int main(int argc, char** argv)
try
{
    int exitCode = 0;
    const auto options = parseJobOptions(argc, argv, exitCode);
    if (! options)
        return exitCode;
    const JobOptions& o = *options;
    // Before anything asks the framework for the desktop: pictures are drawn off screen, and only
    // a shown window needs the display.
    WindowDisplay::setUp(o.show);

    JobEnvironment environment(o, "Return direction: another client plays into the device, a Return instance "
                                  "brings it into its track");
    const auto signal = environment.signal(o.deviceRate);
    const std::string wavPath = environment.outputPath("return-track.wav");
    const std::string plotPath = environment.outputPath("return-plot.png");
    if (! environment.ready() || ! signal || wavPath.empty() || plotPath.empty())
        return 1;

    InstanceSession session(o.returnName, o.channels, o.hostRate, o.blockFrames);
    Timeline timeline(o.fast, { [&] { session.housekeeping(); }, &HeadlessInstance::runMessageLoop,
                                [&] { session.windowTick(); } });
    const AudioObjectID device = session.bringUp(timeline);
    session.openWindow(o.show);
    const std::string flowingPicture = environment.outputPath("return-window-flowing.png");
    const std::string endPicture = environment.outputPath("return-window-end.png");
    bool pictured = false;
    if (device == kAudioObjectUnknown)
    {
        std::printf("The bridge did not bring its device up.\n");
        return 1;
    }

    const double signalSeconds = double(signal->frames()) / o.deviceRate;
    // What of each cycle's input the bridge put into the FIFO, logged by the player after the
    // bridge's callback in the same cycle.
    WriterLog writes;
    DevicePlayer player(device, *signal, std::llround(kLeadSeconds * o.deviceRate), timeline.originTicks(),
                        &session.fifo(), &writes);
    if (! session.settleDeviceRate(player.client(), o.deviceRate, timeline) || ! player.start())
    {
        std::printf("The playing client could not run the device at %.0f Hz.\n", o.deviceRate);
        return 1;
    }
    std::printf("Playing %.2f s of %s into the device's output at %.0f Hz after %.1f s of silence; host clock "
                "%+.0f ppm; %s\n",
                signalSeconds, signal->describe().c_str(), o.deviceRate, kLeadSeconds, o.driftPpm,
                o.fast ? "on the virtual clock" : "in real time");

    const int64_t blocks =
        int64_t(std::ceil((kLeadSeconds + signalSeconds + kTailSeconds) * o.hostRate / o.blockFrames));
    const double hostClock = o.hostRate * (1.0 + o.driftPpm * 1e-6);

    FifoMeter meter(session.fifo(), size_t(blocks));
    juce::AudioBuffer<float> buffer(o.channels, o.blockFrames);
    WavData track;
    track.sampleRate = o.hostRate;
    track.channels = o.channels;
    track.samples.resize(size_t(blocks) * size_t(o.blockFrames) * size_t(o.channels));
    std::atomic<int64_t> rendered { 0 };

    const auto render = [&](int64_t block) {
        buffer.clear(); // the track's own audio, which the instance replaces
        session.render(buffer);
        meter.sample((block + 1) * o.blockFrames, timeline.seconds(), block * o.blockFrames);
        for (int i = 0; i < o.blockFrames; ++i)
            for (int c = 0; c < o.channels; ++c)
                track.samples[size_t((block * o.blockFrames + i) * o.channels + c)] = buffer.getSample(c, i);
        rendered.store(block + 1, std::memory_order_relaxed);
    };
    const auto report = [&] {
        const auto bridge = session.bridge();
        LiveRow row;
        row.seconds = timeline.seconds();
        row.sentSeconds = double(player.signalFramesPlayed()) / o.deviceRate;
        row.signalSeconds = signalSeconds;
        row.status = InstanceSession::statusText(bridge->status.load());
        row.hostRate = o.hostRate;
        row.deviceRate = bridge->deviceRate.load();
        const FifoMeter::Interval interval = meter.nextInterval();
        row.fillFrames = interval.fill.mean;
        row.fillMin = interval.fill.min;
        row.fillMax = interval.fill.max;
        row.fillRate = o.deviceRate;
        row.flowing = interval.flowing;
        row.trimPpm = interval.trimPpm;
        row.underruns = meter.underruns();
        row.receivedLabel = "track";
        row.receivedSeconds = double(rendered.load(std::memory_order_relaxed) * o.blockFrames) / o.hostRate;
        printLiveRow(row);
        // The window once audio flows and half the signal has gone through.
        if (! pictured && row.flowing && row.sentSeconds >= signalSeconds / 2)
            pictured = session.writeWindowPicture(flowingPicture, "while audio flows");
    };
    Timeline::Schedule schedule { blocks, double(o.blockFrames) / hostClock, 0.5 };
    if (o.hostStallMs > 0)
    {
        schedule.stallBlock = int64_t((kLeadSeconds + signalSeconds / 2) * o.hostRate) / o.blockFrames;
        schedule.stallSeconds = o.hostStallMs * 1e-3;
        std::printf("The host will miss its deadlines for %.0f ms in the middle of the signal (--host-stall).\n",
                    o.hostStallMs);
    }
    timeline.play(schedule, render, report);
    if (! pictured)
        std::printf("  no window picture while audio flows: the FIFO never flowed past half the signal\n");
    session.writeWindowPicture(endPicture, "at the end");

    player.stop();
    session.close();

    JobOutcome outcome;
    outcome.sent = { signal->firstSounding(), signal->lastSounding() };
    outcome.sentRate = o.deviceRate;
    outcome.received = soundingSpan(track);
    outcome.receivedRate = o.hostRate;
    if (signal->isTestSignal())
        outcome.continuity = checkContinuity(track, o.deviceRate, outcome.received, kSettleSeconds);
    // The host takes in the device's frames over (1 + drift) times as many frames of its own.
    outcome.expectedPpm = o.driftPpm;
    outcome.driftPpm = o.driftPpm;
    outcome.latencyToleranceMs = latencyToleranceMs(o.blockFrames, o.hostRate);
    const LossReport losses = findLosses(*signal, track, o.hostRate / o.deviceRate * (1.0 + o.driftPpm * 1e-6));
    outcome.signalFound = losses.found;
    // Block k of the track, its frames from k * block on, is due k blocks of the host's clock
    // after the first (a late block still holds the audio of its own time).
    const FrameTimes receivedTimes = FrameTimes::from(0, timeline.playStartSeconds(), hostClock);
    const SentMap sent = sentMapThroughDevice(writes.anchors(), writes.writerEnd(), player.sampleTimes(),
                                              player.framesPlayed(), player.leadFrames());
    const std::vector<AccountedLoss> account = accountLosses(meter.events(), meter.trace(), sent, *signal, o.hostRate);
    outcome.events = runEvents(account, losses, receivedTimes, o.hostRate, &outcome.agreement);
    outcome.realTime = ! o.fast;
    outcome.hostLateMs = timeline.hostWakeMeter().spreadMs();
    outcome.deviceLateMs = player.wakeMeter().spreadMs();
    outcome.causes = wakeCauses(outcome.events, timeline, timeline.hostWakeMeter(), player.wakeMeter());
    outcome.fifoSlackMs = 1e3 * fifoSlackFrames(meter.underrunsWhileSettling()) / o.deviceRate;
    PlotInput plot;
    plot.title = "Return: played into the device at " + std::to_string(int(o.deviceRate))
               + " Hz, brought into the track at " + std::to_string(int(o.hostRate)) + " Hz";
    plot.sent = &*signal;
    plot.sentTimes = player.signalTimes(o.deviceRate);
    plot.received = &track;
    plot.receivedTimes = receivedTimes;
    const auto trace = meter.trace();
    plot.fifo.assign(trace.begin(), trace.end());
    plot.fillRate = o.deviceRate;
    plot.endSeconds = timeline.seconds();
    plot.events = outcome.events;
    const bool written = writeJobFiles(wavPath, track, plotPath, plot, outcome.writtenFiles);

    return printOutcome(outcome) && written ? 0 : 1;
}
catch (...)
{
    return reportUncaughtException(argv[0]);
}
