// The Send direction: a Send instance in the headless host renders a signal at the host's rate
// (its clock running a little fast), its bridge carries it through the FIFO into the device at
// the device's rate, and a second client records the device's input to a WAV file.
#include "DeviceRecorder.h"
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

    JobEnvironment environment(o, "Send direction: a Send instance into its device, recorded by another client");
    const auto signal = environment.signal(o.hostRate);
    const std::string wavPath = environment.outputPath("send-recorded.wav");
    const std::string plotPath = environment.outputPath("send-plot.png");
    if (! environment.ready() || ! signal || wavPath.empty() || plotPath.empty())
        return 1;

    InstanceSession session(o.sendName, o.channels, o.hostRate, o.blockFrames);
    Timeline timeline(o.fast, { [&] { session.housekeeping(); }, &HeadlessInstance::runMessageLoop,
                                [&] { session.windowTick(); } });
    const AudioObjectID device = session.bringUp(timeline);
    session.openWindow(o.show);
    const std::string flowingPicture = environment.outputPath("send-window-flowing.png");
    const std::string endPicture = environment.outputPath("send-window-end.png");
    bool pictured = false;
    if (device == kAudioObjectUnknown)
    {
        std::printf("The bridge did not bring its device up.\n");
        return 1;
    }

    const double signalSeconds = double(signal->frames()) / o.hostRate;
    const auto capacity =
        int64_t((kLeadSeconds + signalSeconds + kTailSeconds + 2.0 + o.hostStallMs * 1e-3) * o.deviceRate);
    // The device runs 512-frame cycles; room for twice as many as the recording holds.
    FifoMeter meter(session.fifo(), size_t(capacity / 256 + 16));
    DeviceRecorder recorder(device, o.channels, capacity, &meter, timeline.originTicks());
    if (! session.settleDeviceRate(recorder.client(), o.deviceRate, timeline) || ! recorder.start())
    {
        std::printf("The recording client could not run the device at %.0f Hz.\n", o.deviceRate);
        return 1;
    }
    std::printf("Recording %d channel%s of the device's input at %.0f Hz.\n", o.channels, o.channels == 1 ? "" : "s",
                o.deviceRate);

    const auto leadFrames = int64_t(std::llround(kLeadSeconds * o.hostRate));
    const int64_t totalFrames = leadFrames + signal->frames() + int64_t(std::llround(kTailSeconds * o.hostRate));
    const int64_t blocks = (totalFrames + o.blockFrames - 1) / o.blockFrames;
    const double hostClock = o.hostRate * (1.0 + o.driftPpm * 1e-6);
    std::printf("Sending %.2f s of %s after %.1f s of silence; host clock %+.0f ppm; %s\n", signalSeconds,
                signal->describe().c_str(), kLeadSeconds, o.driftPpm,
                o.fast ? "on the virtual clock" : "in real time");

    juce::AudioBuffer<float> buffer(o.channels, o.blockFrames);
    std::atomic<int64_t> rendered { 0 };
    // What of each block went into the FIFO: the render thread is its writer, so the write
    // position it reads around its own render is exact.
    WriterLog writes;
    const auto render = [&](int64_t block) {
        const int64_t first = block * o.blockFrames - leadFrames;
        signal->render(buffer.getArrayOfWritePointers(), o.channels, first, o.blockFrames);
        const int64_t before = session.fifo().writePos.load(std::memory_order_relaxed);
        session.render(buffer);
        writes.note(before, session.fifo().writePos.load(std::memory_order_relaxed), first, o.blockFrames);
        rendered.store(block + 1, std::memory_order_relaxed);
    };
    const auto report = [&] {
        const auto bridge = session.bridge();
        LiveRow row;
        row.seconds = timeline.seconds();
        const int64_t sent = rendered.load(std::memory_order_relaxed) * o.blockFrames - leadFrames;
        row.sentSeconds = double(std::clamp<int64_t>(sent, 0, signal->frames())) / o.hostRate;
        row.signalSeconds = signalSeconds;
        row.status = InstanceSession::statusText(bridge->status.load());
        row.hostRate = o.hostRate;
        row.deviceRate = bridge->deviceRate.load();
        const FifoMeter::Interval interval = meter.nextInterval();
        row.fillFrames = interval.fill.mean;
        row.fillMin = interval.fill.min;
        row.fillMax = interval.fill.max;
        row.fillRate = o.hostRate;
        row.flowing = interval.flowing;
        row.trimPpm = interval.trimPpm;
        row.underruns = meter.underruns();
        row.receivedLabel = "recorded";
        row.receivedSeconds = double(recorder.frames()) / o.deviceRate;
        printLiveRow(row);
        // The window once audio flows and half the signal has gone through.
        if (! pictured && row.flowing && row.sentSeconds >= signalSeconds / 2)
            pictured = session.writeWindowPicture(flowingPicture, "while audio flows");
    };
    Timeline::Schedule schedule { blocks, double(o.blockFrames) / hostClock, 0.5 };
    if (o.hostStallMs > 0)
    {
        schedule.stallBlock = (leadFrames + signal->frames() / 2) / o.blockFrames;
        schedule.stallSeconds = o.hostStallMs * 1e-3;
        std::printf("The host will miss its deadlines for %.0f ms in the middle of the signal (--host-stall).\n",
                    o.hostStallMs);
    }
    timeline.play(schedule, render, report);
    JobOutcome outcome;
    // What the FIFO did while the host played; once it stops, the device drains the FIFO dry.
    const std::vector<FifoMeter::Event> fifoEvents = meter.events();
    if (! pictured)
        std::printf("  no window picture while audio flows: the FIFO never flowed past half the signal\n");
    session.writeWindowPicture(endPicture, "at the end");

    recorder.stop();
    session.close();

    outcome.sent = { signal->firstSounding(), signal->lastSounding() };
    outcome.sentRate = o.hostRate;
    const WavData recorded = recorder.take(o.deviceRate);
    outcome.received = soundingSpan(recorded);
    outcome.receivedRate = o.deviceRate;
    if (signal->isTestSignal())
        outcome.continuity = checkContinuity(recorded, o.hostRate, outcome.received, kSettleSeconds);
    // The host sends its frames in 1 / (1 + drift) of the time they stand for.
    outcome.expectedPpm = (1.0 / (1.0 + o.driftPpm * 1e-6) - 1.0) * 1e6;
    outcome.driftPpm = o.driftPpm;
    outcome.latencyToleranceMs = latencyToleranceMs(o.blockFrames, o.hostRate);
    const LossReport losses =
        findLosses(*signal, recorded, o.deviceRate / o.hostRate * (1.0 + outcome.expectedPpm * 1e-6));
    outcome.signalFound = losses.found;
    const FrameTimes receivedTimes = recorder.frameTimes(o.deviceRate);
    const std::vector<AccountedLoss> account =
        accountLosses(fifoEvents, meter.trace(), sentMapOfSignal(writes.anchors(), writes.writerEnd()), *signal,
                      o.deviceRate, deviceJumps(recorder.sampleTimes(), kDeviceCycleFrames));
    outcome.events = runEvents(account, losses, receivedTimes, o.deviceRate, &outcome.agreement);
    outcome.realTime = ! o.fast;
    outcome.hostLateMs = timeline.hostWakeMeter().spreadMs();
    outcome.deviceLateMs = recorder.wakeMeter().spreadMs();
    outcome.causes = wakeCauses(outcome.events, timeline, timeline.hostWakeMeter(), recorder.wakeMeter());
    outcome.fifoSlackMs = 1e3 * fifoSlackFrames(meter.underrunsWhileSettling()) / o.hostRate;
    PlotInput plot;
    plot.title = "Send: sent by the host at " + std::to_string(int(o.hostRate)) + " Hz, recorded from the device at "
               + std::to_string(int(o.deviceRate)) + " Hz";
    plot.sent = &*signal;
    // The host renders block k, the signal's frames from k * block - lead on, k blocks of its
    // clock after the first.
    plot.sentTimes = FrameTimes::from(-leadFrames, timeline.playStartSeconds(), hostClock);
    plot.received = &recorded;
    plot.receivedTimes = receivedTimes;
    const auto trace = meter.trace();
    plot.fifo.assign(trace.begin(), trace.end());
    plot.fillRate = o.hostRate;
    plot.endSeconds = timeline.seconds();
    plot.events = outcome.events;
    const bool written = writeJobFiles(wavPath, recorded, plotPath, plot, outcome.writtenFiles);

    return printOutcome(outcome) && written ? 0 : 1;
}
catch (...)
{
    return reportUncaughtException(argv[0]);
}
