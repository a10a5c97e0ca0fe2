// What the live report and the plot show of one FIFO from outside: every reader cycle's fill,
// read position and flow (a trace), the rate trim its reader applies, how often the reader ran
// dry (underruns) and how often it found the ring overfull and jumped ahead, dropping what it
// held (skips).
//
// Threads: sample() runs on the FIFO's reader thread (the device I/O thread in Send, right after
// the bridge's pull of the same cycle; the host's render thread in Return, right after its
// block), once per cycle, and is the trace's only writer. It neither allocates nor waits: the
// trace is allocated up front for the run's cycles; once full, further cycles are counted but
// not traced. Each traced cycle is written whole and only then published by a release store of
// the trace's length; the report's thread loads the length with acquire and reads only cycles
// below it, which never change again, so it always sees whole cycles. The counters are single
// atomics that only the reader stores; each is self-contained, so relaxed order is enough.
//
// Each underrun and skip is also logged with its exact size, in a log allocated with the meter:
// between two samples the reader pulled once, so the change of its position (read position plus
// phase, which grows by the interpolator's step for every frame it delivers) tells how many frames
// it delivered before it ran dry, how far a resynchronisation jumped and where a restart began.
// A skip is logged when it happens; an underrun once its reader has started again, since only
// then is its silence known. The reader thread writes an entry whole, then publishes the count
// with release; events() loads it with acquire and reads only the entries it covers. An underrun
// still open is held in atomics of its own, published with release once they are written, so
// events() may report it, as lasting to the last cycle, without racing the reader.
//
// sample() reads the FIFO's reader fields (its read position and phase) on the thread that
// owns them; the write position, loaded with acquire, is as exact as the reader's own pull sees
// it, so the fill it gives is the one the reader's controller works on.
#pragma once

#include "FifoTrace.h"
#include "bridge/DriftFifo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class FifoMeter
{
public:
    // Allocates the trace for up to maxCycles reader cycles.
    FifoMeter(const DriftFifo& meteredFifo, size_t maxCycles);

    // Reader thread: clockFrames is how many frames the reader's clock has run so far, seconds
    // the cycle's moment on the job's clock (never earlier than the last cycle's), outputFrame
    // where the frames this cycle's pull delivered begin in the received audio.
    void sample(int64_t clockFrames, double seconds, int64_t outputFrame) noexcept;

    // Any thread: the cycles traced so far.
    std::span<const FifoCycle> trace() const noexcept
    {
        return { cycles.data(), published.load(std::memory_order_acquire) };
    }

    // Report thread: the fill over the cycles traced since the last call (none: the fill as it
    // stands, read from outside), and the trim at the last cycle.
    struct Interval
    {
        FillSummary fill;
        bool flowing = false;
        std::optional<double> trimPpm;
    };
    Interval nextInterval();

    int64_t fill() const noexcept { return fifo.writePos.load() - fifo.readPos.load(); }
    int64_t underruns() const noexcept { return underrunCount.load(std::memory_order_relaxed); }
    int64_t skips() const noexcept { return skipCount.load(std::memory_order_relaxed); }
    // Of those, the ones within kSettleSeconds of the reader's clock after the FIFO first flowed,
    // while the FIFO widens its margin to what the two clocks need.
    int64_t underrunsWhileSettling() const noexcept { return settlingUnderruns.load(std::memory_order_relaxed); }
    int64_t skipsWhileSettling() const noexcept { return settlingSkips.load(std::memory_order_relaxed); }

    // What one underrun or skip did to the audio, in the FIFO's own frames.
    struct Event
    {
        bool skip = false;       // else an underrun
        // Neither: a cycle in which the reader, flowing, did not pull at all (the bridge found
        // its lock busy and gave the device a silent cycle instead).
        bool idle = false;
        int64_t clockFrames = 0; // the reader's clock at the start of the cycle it happened in
        // Where in the received audio it broke: an underrun's first frame of silence, or the
        // first frame delivered after a skip's jump.
        int64_t receivedFrame = 0;
        // Frames of silence the reader delivered in place of audio (underrun), up to its restart
        // or, while it has not restarted, to the end of the last cycle sampled.
        int64_t silenceFrames = 0;
        bool restarted = true; // an underrun after which the reader started again
        // The writer's frames the reader passed over: from this position (the next one it would
        // have interpolated at) on, this many. A skip's jump; an underrun's restart a target
        // behind its writer, less what it had already taken.
        double fromWriterFrame = 0;
        double writerFrames = 0;
    };
    // Any thread: the underruns, skips and idle cycles so far, in order of where they broke the
    // audio; the first kMaxEvents of them, and an underrun still open.
    std::vector<Event> events() const;

    static constexpr int kMaxEvents = 1024;
    static constexpr double kSettleSeconds = 1.0;
    // Frames a reader may consume beyond its clock's share before a jump counts as a skip.
    static constexpr double kSkipSlackFrames = 1024.0;
    // The interpolator's point lies this many frames behind the read position and phase.
    static constexpr double kTaps = 3.0;

private:
    const DriftFifo& fifo;

    // Reader thread only, but for the cycles below `published`.
    std::vector<FifoCycle> cycles;
    bool wasFlowing = false;
    int64_t lastClock = 0;
    double lastPosition = 0;
    double lastStep = 0; // writer frames per delivered frame over the last flowing cycle; 0: unknown
    Event open;          // the underrun not yet restarted, while openSince >= 0
    int64_t openSince = -1;
    int64_t stretch = 0;
    int64_t firstFlowClock = -1;
    int64_t sampled = 0;

    std::atomic<size_t> published { 0 };
    std::atomic<int64_t> underrunCount { 0 };
    std::atomic<int64_t> skipCount { 0 };
    std::atomic<int64_t> settlingUnderruns { 0 };
    std::atomic<int64_t> settlingSkips { 0 };
    std::array<Event, kMaxEvents> eventLog {};
    std::atomic<int> eventCount { 0 };
    // The open underrun as events() sees it.
    std::atomic<bool> openPublished { false };
    std::atomic<int64_t> openClock { 0 }, openReceived { 0 }, openEnd { 0 };
    std::atomic<double> openFrom { 0 };

    void logEvent(const Event& e) noexcept;

    // Report thread only.
    size_t reported = 0;
};
