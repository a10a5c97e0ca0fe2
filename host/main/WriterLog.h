// What a FIFO's writer put into it, for the account of what was lost: which frame of the sending
// side each of its frames stands for. The FIFO counts its writer's frames by its write position;
// the log names, for runs of them, the source frame each run begins with: the signal's frame
// (Send: the host renders the signal) or the device's sample time (Return: the bridge pushes each
// cycle's input). Within a run, writer frame w + k stands for source frame s + k. A new run begins
// wherever that does not hold: the writer was offered frames that did not fit (the FIFO drops
// them), or the source itself jumped (a device clock resynchronised after a stall).
//
// Threads: note() runs on the FIFO's writer thread only, right after a write (Send: the host's
// render thread, after each block; Return: the device's I/O thread, in the playing client's
// callback, which the server calls after the bridge's in every cycle, the bridge having
// registered first). It neither allocates nor waits: each run's anchor is written whole into
// storage allocated with the log, then published by a release store of the count; anchors()
// loads the count with acquire and reads only anchors below it, which never change again. The
// write position reached is a single atomic, relaxed: it is read after the writer has stopped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class WriterLog
{
public:
    struct Anchor
    {
        int64_t writerFrame = 0;
        int64_t source = 0;
    };

    // Writer thread: `offered` frames from source frame `source` on were handed to the FIFO, whose
    // write position moved from writerBefore to writerAfter.
    void note(int64_t writerBefore, int64_t writerAfter, int64_t source, int64_t offered) noexcept;

    // Any thread: the runs so far (the first kMaxAnchors of them; the last runs on), and the
    // write position the writer had reached.
    std::vector<Anchor> anchors() const;
    int64_t writerEnd() const noexcept { return end.load(std::memory_order_relaxed); }

    static constexpr size_t kMaxAnchors = 1024;

private:
    std::array<Anchor, kMaxAnchors> runs {};
    std::atomic<size_t> count { 0 };
    std::atomic<int64_t> end { 0 };
    // Writer thread only: where the current run stands.
    int64_t nextWriter = -1;
    int64_t nextSource = 0;
};
