// printf-style formatting into std::string for the host and the engine. The whole text is
// kept, however long.
#pragma once

#include <cstdarg>
#include <string>

std::string stl_vsprintf(const char *format, va_list args);
std::string stl_sprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
