#include "WriterLog.h"

void WriterLog::note(int64_t writerBefore, int64_t writerAfter, int64_t source, int64_t offered) noexcept
{
    if (writerBefore != nextWriter || source != nextSource)
    {
        const size_t n = count.load(std::memory_order_relaxed);
        if (n < kMaxAnchors)
        {
            runs[n] = { writerBefore, source };
            count.store(n + 1, std::memory_order_release);
        }
    }
    // What did not fit is gone: the next frame written stands for the source frame after it,
    // which no run yet says.
    nextWriter = writerAfter - writerBefore == offered ? writerAfter : -1;
    nextSource = source + offered;
    end.store(writerAfter, std::memory_order_relaxed);
}

std::vector<WriterLog::Anchor> WriterLog::anchors() const
{
    const size_t n = count.load(std::memory_order_acquire);
    return { runs.begin(), runs.begin() + long(n) };
}
