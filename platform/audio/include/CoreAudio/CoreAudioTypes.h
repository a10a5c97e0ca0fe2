// Core Audio's basic data types: stream formats, buffers and time stamps.
// Layouts and constant values are those of macOS, so code written against
// them here runs unchanged there.
#pragma once

#include <MacTypes.h>

// Four-character codes are packed big-endian, first character in the high byte, as macOS's
// multi-character literals are. CA_FCC takes the four characters as character constants, so
// every code is an integer constant expression in C as well as in C++ (switch cases, static
// initialisers) and no compiler sees a multi-character literal.
#define CA_FCC(a, b, c, d)                                                                         \
    ((((UInt32)(UInt8)(a)) << 24) | (((UInt32)(UInt8)(b)) << 16) | (((UInt32)(UInt8)(c)) << 8)     \
     | ((UInt32)(UInt8)(d)))

// The same from a four-character string, for C++ code that prefers to write the code as text
// ("vtAd"). In C it is an ordinary expression, not a constant one: C code uses CA_FCC.
#ifdef __cplusplus
constexpr UInt32 CAFourCharCode(const char (&text)[5])
{
    return CA_FCC(text[0], text[1], text[2], text[3]);
}
#define CA_FOURCC(text) CAFourCharCode(text)
#else
#define CA_FOURCC(text) CA_FCC((text)[0], (text)[1], (text)[2], (text)[3])
#endif

// Constants are typed in C++ (so comparing a selector with a scope, or or-ing flags of two
// groups, does not mix enumeration types) and enumerators in C, as macOS declares them. The few
// values above INT_MAX are declared apart, since a C enumerator must fit an int.
#ifdef __cplusplus
#define CA_CONSTANT(type, name, value) inline constexpr type name = static_cast<type>(value);
#else
#define CA_CONSTANT(type, name, value) enum { name = (value) };
#endif

typedef struct AudioClassDescription
{
    OSType mType;
    OSType mSubType;
    OSType mManufacturer;
} AudioClassDescription;

typedef struct AudioValueRange
{
    Float64 mMinimum;
    Float64 mMaximum;
} AudioValueRange;

typedef struct AudioValueTranslation
{
    void* mInputData;
    UInt32 mInputDataSize;
    void* mOutputData;
    UInt32 mOutputDataSize;
} AudioValueTranslation;

typedef struct AudioBuffer
{
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
} AudioBuffer;

// Variable length: mNumberBuffers entries follow in mBuffers.
typedef struct AudioBufferList
{
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
} AudioBufferList;

typedef Float32 AudioSampleType;

typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

typedef struct AudioStreamBasicDescription
{
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
} AudioStreamBasicDescription;

CA_CONSTANT(UInt32, kAudioStreamAnyRate, 0)

CA_CONSTANT(AudioFormatID, kAudioFormatLinearPCM, CA_FCC('l', 'p', 'c', 'm'))
CA_CONSTANT(AudioFormatID, kAudioFormatAC3, CA_FCC('a', 'c', '-', '3'))
CA_CONSTANT(AudioFormatID, kAudioFormatAppleLossless, CA_FCC('a', 'l', 'a', 'c'))
CA_CONSTANT(AudioFormatID, kAudioFormatMPEG4AAC, CA_FCC('a', 'a', 'c', ' '))

CA_CONSTANT(AudioFormatFlags, kAudioFormatFlagIsFloat, (1U << 0))
CA_CONSTANT(AudioFormatFlags, kAudioFormatFlagIsBigEndian, (1U << 1))
CA_CONSTANT(AudioFormatFlags, kAudioFormatFlagIsSignedInteger, (1U << 2))
CA_CONSTANT(AudioFormatFlags, kAudioFormatFlagIsPacked, (1U << 3))
CA_CONSTANT(AudioFormatFlags, kAudioFormatFlagIsAlignedHigh, (1U << 4))
CA_CONSTANT(AudioFormatFlags, kAudioFormatFlagIsNonInterleaved, (1U << 5))
CA_CONSTANT(AudioFormatFlags, kAudioFormatFlagIsNonMixable, (1U << 6))
#ifdef __cplusplus
CA_CONSTANT(AudioFormatFlags, kAudioFormatFlagsAreAllClear, 0x80000000U)
#else
#define kAudioFormatFlagsAreAllClear ((AudioFormatFlags)0x80000000U)
#endif

CA_CONSTANT(AudioFormatFlags, kLinearPCMFormatFlagIsFloat, kAudioFormatFlagIsFloat)
CA_CONSTANT(AudioFormatFlags, kLinearPCMFormatFlagIsBigEndian, kAudioFormatFlagIsBigEndian)
CA_CONSTANT(AudioFormatFlags, kLinearPCMFormatFlagIsSignedInteger, kAudioFormatFlagIsSignedInteger)
CA_CONSTANT(AudioFormatFlags, kLinearPCMFormatFlagIsPacked, kAudioFormatFlagIsPacked)
CA_CONSTANT(AudioFormatFlags, kLinearPCMFormatFlagIsAlignedHigh, kAudioFormatFlagIsAlignedHigh)
CA_CONSTANT(AudioFormatFlags, kLinearPCMFormatFlagIsNonInterleaved, kAudioFormatFlagIsNonInterleaved)
CA_CONSTANT(AudioFormatFlags, kLinearPCMFormatFlagIsNonMixable, kAudioFormatFlagIsNonMixable)
#ifdef __cplusplus
CA_CONSTANT(AudioFormatFlags, kLinearPCMFormatFlagsAreAllClear, kAudioFormatFlagsAreAllClear)
#else
#define kLinearPCMFormatFlagsAreAllClear kAudioFormatFlagsAreAllClear
#endif

// Every machine this builds on is little-endian.
CA_CONSTANT(AudioFormatFlags, kAudioFormatFlagsNativeEndian, 0)
CA_CONSTANT(AudioFormatFlags, kAudioFormatFlagsNativeFloatPacked, kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked)

typedef struct AudioStreamPacketDescription
{
    SInt64 mStartOffset;
    UInt32 mVariableFramesInPacket;
    UInt32 mDataByteSize;
} AudioStreamPacketDescription;

typedef UInt32 SMPTETimeType;
CA_CONSTANT(SMPTETimeType, kSMPTETimeType24, 0)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType25, 1)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType30Drop, 2)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType30, 3)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType2997, 4)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType2997Drop, 5)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType60, 6)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType5994, 7)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType60Drop, 8)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType5994Drop, 9)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType50, 10)
CA_CONSTANT(SMPTETimeType, kSMPTETimeType2398, 11)

typedef UInt32 SMPTETimeFlags;
CA_CONSTANT(SMPTETimeFlags, kSMPTETimeUnknown, 0)
CA_CONSTANT(SMPTETimeFlags, kSMPTETimeValid, (1U << 0))
CA_CONSTANT(SMPTETimeFlags, kSMPTETimeRunning, (1U << 1))

typedef struct SMPTETime
{
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    SMPTETimeType mType;
    SMPTETimeFlags mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
} SMPTETime;

typedef UInt32 AudioTimeStampFlags;
CA_CONSTANT(AudioTimeStampFlags, kAudioTimeStampNothingValid, 0)
CA_CONSTANT(AudioTimeStampFlags, kAudioTimeStampSampleTimeValid, (1U << 0))
CA_CONSTANT(AudioTimeStampFlags, kAudioTimeStampHostTimeValid, (1U << 1))
CA_CONSTANT(AudioTimeStampFlags, kAudioTimeStampRateScalarValid, (1U << 2))
CA_CONSTANT(AudioTimeStampFlags, kAudioTimeStampWordClockTimeValid, (1U << 3))
CA_CONSTANT(AudioTimeStampFlags, kAudioTimeStampSMPTETimeValid, (1U << 4))
CA_CONSTANT(AudioTimeStampFlags, kAudioTimeStampSampleHostTimeValid, kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid)

typedef struct AudioTimeStamp
{
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    AudioTimeStampFlags mFlags;
    UInt32 mReserved;
} AudioTimeStamp;

#ifdef __cplusplus
static_assert(sizeof(AudioClassDescription) == 12, "AudioClassDescription layout");
static_assert(sizeof(AudioValueRange) == 16, "AudioValueRange layout");
static_assert(sizeof(AudioBuffer) == 16, "AudioBuffer layout");
static_assert(sizeof(AudioBufferList) == 24, "AudioBufferList layout");
static_assert(sizeof(AudioStreamBasicDescription) == 40, "AudioStreamBasicDescription layout");
static_assert(sizeof(SMPTETime) == 24, "SMPTETime layout");
static_assert(sizeof(AudioTimeStamp) == 64, "AudioTimeStamp layout");
#endif
