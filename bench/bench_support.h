#pragma once

// What the benchmarks share: texts of a given size, and the process's own
// memory as the kernel counts it. Standard C++ and Linux only, so that the
// document model's benchmark can use it without the toolkit.

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace bench {

inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * 1024;

// Copies of `unit` end to end, as many whole ones as fit in `size` bytes.
inline std::string repeated(std::string_view unit, std::size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() + unit.size() <= size) {
        text += unit;
    }
    return text;
}

// The same, topped up with 'x' to `size` bytes exactly.
inline std::string filled(std::string_view unit, std::size_t size) {
    std::string text = repeated(unit, size);
    text.append(size - text.size(), 'x');
    return text;
}

// Short lines that the shaping and the counting find hard: letters mixed with
// combining marks, zero-width characters, a tab and a NUL, CR LF after each;
// ASCII first, so that edits near a line's start keep to whole characters.
inline constexpr std::string_view kAdversarialLine{
    "The quick brown fox, na\xC3\xAFve cafe\xCC\x81 e\xCC\x81\xCC\x81\xCC\x81 "
    "zero\xE2\x80\x8B"
    "width\xE2\x80\x8D joiner\tand a NUL \0 at rest.\r\n",
    88};

inline std::string adversarialLines(std::size_t size) {
    return filled(kAdversarialLine, size);
}

// A field of /proc/self/status in KiB ("VmHWM", the high-water mark;
// "VmRSS", what is resident now), or -1. Not ru_maxrss: a child started by
// fork and exec inherits its parent's.
inline long statusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    const std::string format = std::string(field) + ": %ld";
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, format.c_str(), &kib) == 1) {
            break;
        }
    }
    if (status) {
        std::fclose(status);
    }
    return kib;
}

inline long peakKiB() {
    return statusKiB("VmHWM");
}

// Lets the high-water mark start again from what the process holds now; what
// earlier runs freed is handed back first, so that it cannot hide a run's growth.
inline void resetPeak() {
    malloc_trim(0);
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

}  // namespace bench
