// CFStringCreateWithFormat: printf conversions handed to snprintf one at a time, plus "%@".
#include "CFStringObject.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

namespace
{
template <typename T>
void appendConverted(std::string& out, const std::string& directive, T value)
{
    char small[128];
    const int needed = std::snprintf(small, sizeof small, directive.c_str(), value);
    if (needed < 0)
        return;
    if (static_cast<size_t>(needed) < sizeof small)
    {
        out.append(small, static_cast<size_t>(needed));
        return;
    }
    std::string large(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(large.data(), large.size(), directive.c_str(), value);
    out.append(large.data(), static_cast<size_t>(needed));
}

enum class Length { none, hh, h, l, ll, L, z, t, j };

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\''; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Appends the object's describe() text for "%@", so a string object adds its UTF-8 and a UUID its
// hyphenated hex form; a null object adds "(null)".
void appendDescription(std::string& out, CFTypeRef object)
{
    out += object == nullptr ? std::string("(null)") : static_cast<const CFObject*>(object)->describe();
}

// Formats one conversion from directive (which starts at '%' and ends at the conversion character).
void appendOne(std::string& out, std::string directive, Length length, char conversion, va_list& args)
{
    // Each case takes exactly the argument type the directive tells snprintf to read, which keeps
    // the va_list in step for every conversion after this one.
    switch (conversion)
    {
    case 'd':
    case 'i':
        switch (length)
        {
        case Length::l: return appendConverted(out, directive, va_arg(args, long));
        case Length::ll: return appendConverted(out, directive, va_arg(args, long long));
        case Length::z: return appendConverted(out, directive, va_arg(args, ssize_t));
        case Length::t: return appendConverted(out, directive, va_arg(args, ptrdiff_t));
        case Length::j: return appendConverted(out, directive, va_arg(args, intmax_t));
        // Covers none, hh, h and L: char and short arguments arrive promoted to int through
        // varargs.
        default: return appendConverted(out, directive, va_arg(args, int));
        }
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        switch (length)
        {
        case Length::l: return appendConverted(out, directive, va_arg(args, unsigned long));
        case Length::ll: return appendConverted(out, directive, va_arg(args, unsigned long long));
        case Length::z: return appendConverted(out, directive, va_arg(args, size_t));
        case Length::t: return appendConverted(out, directive, va_arg(args, ptrdiff_t));
        case Length::j: return appendConverted(out, directive, va_arg(args, uintmax_t));
        default: return appendConverted(out, directive, va_arg(args, unsigned int));
        }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (length == Length::L)
            return appendConverted(out, directive, va_arg(args, long double));
        return appendConverted(out, directive, va_arg(args, double));
    case 'c':
        // A char passed through varargs arrives as an int.
        return appendConverted(out, directive, va_arg(args, int));
    case 's': {
        const char* text = va_arg(args, const char*);
        // A null pointer for "%s" is replaced by "(null)" before snprintf sees it.
        return appendConverted(out, directive, text != nullptr ? text : "(null)");
    }
    case 'p':
        return appendConverted(out, directive, va_arg(args, void*));
    case 'n':
        va_arg(args, void*); // never written through: formatting has no business storing counts
        return;
    default:
        // No argument is taken for an unknown conversion, so later conversions still read the
        // arguments meant for them.
        out += directive; // an unknown conversion is kept as text
        return;
    }
}
} // namespace

// The allocator and format options are not used. The output is checked because "%s" or "%c" can
// insert bytes such as a lone 0xFF; when the result is not valid UTF-8, nullptr is returned.
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments)
{
    const std::string& fmt = CFStringObjectFromRef(format, "CFStringCreateWithFormat")->utf8;
    va_list args;
    va_copy(args, arguments);

    std::string out;
    size_t i = 0;
    while (i < fmt.size())
    {
        if (fmt[i] != '%')
        {
            out += fmt[i++];
            continue;
        }
        // start keeps the position of the '%', so an unfinished directive can be copied as it
        // stands.
        const size_t start = i++;
        std::string directive = "%";
        while (i < fmt.size() && isFlag(fmt[i]))
            directive += fmt[i++];
        // Star width and precision are taken from the arguments and written into the directive.
        for (int part = 0; part < 2 && i < fmt.size(); ++part)
        {
            // Part 0 reads the width and part 1 the precision after a '.'; for example "%*.*f"
            // with arguments 8 and 2 becomes "%8.2f" before the value is read.
            if (part == 1)
            {
                if (fmt[i] != '.')
                    break;
                directive += fmt[i++];
            }
            if (i < fmt.size() && fmt[i] == '*')
            {
                // A negative star width, for example -5, is written as "-5", which snprintf reads
                // as the '-' flag followed by width 5.
                directive += std::to_string(va_arg(args, int));
                ++i;
            }
            else
                while (i < fmt.size() && isDigit(fmt[i]))
                    directive += fmt[i++];
        }
        Length length = Length::none;
        // Two-letter modifiers are tested first so that "hh" is not taken as 'h' followed by a
        // conversion character 'h'.
        if (fmt.compare(i, 2, "hh") == 0) { length = Length::hh; directive += "hh"; i += 2; }
        else if (fmt.compare(i, 2, "ll") == 0) { length = Length::ll; directive += "ll"; i += 2; }
        else if (i < fmt.size())
        {
            switch (fmt[i])
            {
            case 'h': length = Length::h; directive += "h"; ++i; break;
            case 'l': length = Length::l; directive += "l"; ++i; break;
            // 'q' is rewritten as "ll" because the directive is handed to snprintf as written
            // here.
            case 'q': length = Length::ll; directive += "ll"; ++i; break;
            case 'L': length = Length::L; directive += "L"; ++i; break;
            case 'z': length = Length::z; directive += "z"; ++i; break;
            case 't': length = Length::t; directive += "t"; ++i; break;
            case 'j': length = Length::j; directive += "j"; ++i; break;
            default: break;
            }
        }
        // A format such as "100%" or "%5l" ends before any conversion character.
        if (i >= fmt.size())
        {
            out.append(fmt, start, std::string::npos); // an unfinished conversion is kept as text
            break;
        }
        const char conversion = fmt[i++];
        // "%%" and "%@" never reach snprintf; any width or flags before them are dropped, so "%5%"
        // yields a single '%'.
        if (conversion == '%')
            out += '%';
        else if (conversion == '@')
            appendDescription(out, va_arg(args, CFTypeRef));
        else
            appendOne(out, directive + conversion, length, conversion, args);
    }
    va_end(args);

    if (!CFStringIsValidUTF8(out))
        return nullptr;
    return CFStringFromUTF8(std::move(out));
}

// va_end runs only after the call, because the callee reads the arguments through its own copy of
// this list.
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...)
{
    va_list args;
    va_start(args, format);
    CFStringRef result = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, args);
    va_end(args);
    return result;
}
