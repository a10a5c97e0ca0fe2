// Costs of the stand-in's calls that sit on hot paths: the clock read of every FIFO push and pull,
// the reference counting around every driver string, and CFSTR lookups in property handlers.
#include <CoreFoundation/CoreFoundation.h>
#include <mach/mach_time.h>
#include <platform/VirtualClock.h>

#include <benchmark/benchmark.h>

static void BM_MachAbsoluteTimeReal(benchmark::State& state)
{
    VirtualClock_Disable();
    for (auto _ : state)
        benchmark::DoNotOptimize(mach_absolute_time());
}
BENCHMARK(BM_MachAbsoluteTimeReal);

static void BM_MachAbsoluteTimeVirtual(benchmark::State& state)
{
    VirtualClock_Enable(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(mach_absolute_time());
    VirtualClock_Disable();
}
BENCHMARK(BM_MachAbsoluteTimeVirtual);

static void BM_RetainRelease(benchmark::State& state)
{
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, "Vantrel_Send_UID", kCFStringEncodingUTF8);
    for (auto _ : state)
    {
        CFRetain(string);
        CFRelease(string);
    }
    CFRelease(string);
}
BENCHMARK(BM_RetainRelease)->ThreadRange(1, 4);

static void BM_ConstantStringLookup(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CFSTR("Vantrel_Send_Model_UID"));
}
BENCHMARK(BM_ConstantStringLookup);
