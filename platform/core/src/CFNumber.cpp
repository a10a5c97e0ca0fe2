// CFNumber: an integer (kept as 64-bit) or a floating-point value (kept as double), with its type.
#include "CFObject.h"

#include <CoreFoundation/CFNumber.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace
{
struct CFNumberObject final : CFObject
{
    // isFloat chooses which of integer or real holds the value, and the other stays zero. type is
    // kept only so CFNumberGetType can report what the caller asked for.
    CFNumberObject(CFNumberType t, bool f, int64_t i, double d)
        : CFObject(kCFObjectTypeNumber), type(t), isFloat(f), integer(i), real(d)
    {
    }

    bool equals(const CFObject& other) const override
    {
        const auto& o = static_cast<const CFNumberObject&>(other);
        // When either side is floating point both are compared as doubles, so SInt32 1 equals
        // Float64 1.0. A NaN never equals anything, not even itself.
        if (isFloat || o.isFloat)
            return asDouble() == o.asDouble();
        return integer == o.integer;
    }

    std::string describe() const override
    {
        if (!isFloat)
            return std::to_string(integer);
        char text[64];
        // 17 significant digits are enough for any double to read back as the same value.
        std::snprintf(text, sizeof text, "%.17g", real);
        return text;
    }

    double asDouble() const { return isFloat ? real : static_cast<double>(integer); }

    const CFNumberType type;
    const bool isFloat;
    const int64_t integer;
    const double real;
};

bool isFloatType(CFNumberType type)
{
    return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type || type == kCFNumberFloatType ||
           type == kCFNumberDoubleType;
}

// A size of 0 marks an unknown type, which makes CFNumberCreate return NULL and CFNumberGetValue
// return false.
size_t sizeOfType(CFNumberType type)
{
    switch (type)
    {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: return 1;
    case kCFNumberSInt16Type:
    case kCFNumberShortType: return 2;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: return 4;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: return 8;
    default: return 0;
    }
}

int64_t readSigned(const void* p, size_t size)
{
    // Sign-extends from the stored width, so the byte 0xFF read as one byte gives -1. Callers pass
    // only 1, 2, 4 or 8, so the default case reads 8 bytes.
    switch (size)
    {
    case 1: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
    default: { int64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

// Stores value as a signed integer of size bytes; true when it fits.
bool writeSigned(void* p, size_t size, int64_t value)
{
    switch (size)
    {
    // The narrowing cast keeps the low bytes, and comparing back shows whether anything was lost.
    // For example, 300 into one byte writes 44 and returns false, though the 44 is still written.
    case 1: { const auto v = static_cast<int8_t>(value); std::memcpy(p, &v, 1); return v == value; }
    case 2: { const auto v = static_cast<int16_t>(value); std::memcpy(p, &v, 2); return v == value; }
    case 4: { const auto v = static_cast<int32_t>(value); std::memcpy(p, &v, 4); return v == value; }
    default: std::memcpy(p, &value, 8); return true;
    }
}

const CFNumberObject* numberFromRef(CFNumberRef number, const char* function)
{
    return CFObjectAs<CFNumberObject>(number, kCFObjectTypeNumber, function);
}
} // namespace

CFTypeID CFNumberGetTypeID(void) { return kCFObjectTypeNumber; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr)
{
    const size_t size = sizeOfType(theType);
    if (valuePtr == nullptr || size == 0)
        return nullptr;
    const CFObject* object;
    if (isFloatType(theType))
    {
        double value;
        // A Float32 widens to double exactly, so the value that is stored is the caller's value
        // without rounding.
        if (size == 4)
        {
            float f;
            std::memcpy(&f, valuePtr, 4);
            value = f;
        }
        else
            std::memcpy(&value, valuePtr, 8);
        object = new CFNumberObject(theType, true, 0, value);
    }
    else
        object = new CFNumberObject(theType, false, readSigned(valuePtr, size), 0.0);
    return static_cast<CFNumberRef>(CFObjectToRef(object));
}

CFNumberType CFNumberGetType(CFNumberRef number) { return numberFromRef(number, "CFNumberGetType")->type; }

Boolean CFNumberIsFloatType(CFNumberRef number) { return numberFromRef(number, "CFNumberIsFloatType")->isFloat; }

// Reads the value in its stored form and converts it to the requested type. The result is written
// even when the conversion is inexact; the return value only says whether it was exact.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr)
{
    const CFNumberObject* n = numberFromRef(number, "CFNumberGetValue");
    const size_t size = sizeOfType(theType);
    if (valuePtr == nullptr || size == 0)
        return false;
    if (isFloatType(theType))
    {
        const double value = n->asDouble();
        if (size == 4)
        {
            const auto f = static_cast<float>(value);
            std::memcpy(valuePtr, &f, 4);
            // NaN cannot compare equal to itself, so it is accepted explicitly. A double such as
            // 0.1 does not survive narrowing to float, so it is written rounded and false is
            // returned.
            return std::isnan(value) || static_cast<double>(f) == value;
        }
        // For a stored integer, 2^53 + 1 becomes 2^53 as a double and does not round-trip, so the
        // result is false. INT64_MAX rounds up to 2^63 and fails the range test.
        std::memcpy(valuePtr, &value, 8);
        // 2^63 is the first double beyond int64_t, so the round trip below stays defined.
        return n->isFloat || (value < 9223372036854775808.0 && static_cast<int64_t>(value) == n->integer);
    }
    // Integer to integer keeps exact values; the only failure is a value too wide for a smaller
    // type.
    if (!n->isFloat)
        return writeSigned(valuePtr, size, n->integer);
    // Floating point to integer truncates toward zero, saturating; exact only for whole values.
    const double value = n->real;
    int64_t truncated;
    // NaN writes 0. Values beyond the int64_t range clamp to its ends before the cast, so the cast
    // never overflows.
    if (std::isnan(value))
        truncated = 0;
    else if (value >= 9223372036854775807.0)
        truncated = std::numeric_limits<int64_t>::max();
    else if (value <= -9223372036854775808.0)
        truncated = std::numeric_limits<int64_t>::min();
    else
        truncated = static_cast<int64_t>(value);
    // For example, 3.7 writes 3 and returns false, and 300.0 asked for as SInt8 writes 44 and
    // returns false.
    const bool fits = writeSigned(valuePtr, size, truncated);
    return fits && static_cast<double>(truncated) == value;
}
