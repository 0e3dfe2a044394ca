#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace stereomend {

// One of the texts of Messages.h with its printf-style fields filled in, of
// any length.
inline std::string FilledText(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline std::string FilledText(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace stereomend
