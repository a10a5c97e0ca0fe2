/*
 * Prints the exception being handled to stderr, with its text when it derives from std::exception,
 * and returns exit status 1.
 */
#include "UncaughtException.h"

#include <cstdio>
#include <exception>

int reportUncaughtException(const char* program) noexcept
{
    try
    {
        throw; // the exception being handled, to read its text
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s: stopped by an unexpected error: %s\n", program, e.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "%s: stopped by an unexpected error\n", program);
    }
    return 1;
}
