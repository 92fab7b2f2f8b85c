/*
 * Formats into a stack buffer first, and a second time into a string of the right size only when
 * the text does not fit.
 */
#include "host/support/gen/stl_sprintf.h"

#include <cstdio>

std::string stl_vsprintf(const char *format, va_list args)
{
    if (!format)
        return {};
    char buffer[512];
    va_list copy;
    // Formatting uses up an argument list, so the first pass takes a copy and leaves args for the
    // second.
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string stl_sprintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = stl_vsprintf(format, args);
    va_end(args);
    return text;
}
