#pragma once

// What the tree knows of a run of bytes without looking at them again, and the
// scans that learn it. Internal to the document.

#include <cstddef>
#include <cstdint>

#include "text/document.h"

namespace text::detail {

// A monoid over byte runs: the summary of two runs side by side is
// combine(a, b), whatever the runs. Character and break counts are
// "causal": each byte's weight depends only on it and the byte before, so a
// CR counts as the break and the LF after it counts nothing; the one place
// where that needs the byte before a run (an LF first) is fixed up by
// combine, which sees that `a` ends in CR.
struct Summary {
    std::size_t bytes = 0;
    std::size_t breaks = 0;
    std::size_t chars = 0;
    // Line lengths in characters: before the first break, after the last one,
    // and the longest line between two breaks. With no break, prefix and
    // suffix are both the whole run.
    std::size_t prefix = 0;
    std::size_t suffix = 0;
    std::size_t inner = 0;
    bool firstLf = false;
    bool lastCr = false;

    std::size_t longest() const {
        const std::size_t m = prefix > suffix ? prefix : suffix;
        return m > inner ? m : inner;
    }
    bool operator==(const Summary&) const = default;
};

inline Summary combine(const Summary& a, const Summary& b) {
    if (a.bytes == 0) {
        return b;
    }
    if (b.bytes == 0) {
        return a;
    }
    const std::size_t join = a.lastCr && b.firstLf ? 1 : 0;
    Summary s;
    s.bytes = a.bytes + b.bytes;
    s.breaks = a.breaks + b.breaks - join;
    s.chars = a.chars + b.chars - join;
    s.firstLf = a.firstLf;
    s.lastCr = b.lastCr;
    // A joined LF was b's first break with nothing before it (b.prefix == 0)
    // and a's CR its last (a.suffix == 0): both sides have breaks, and the
    // empty line between them adds nothing to the maximum below.
    if (a.breaks == 0 && b.breaks == 0) {
        s.prefix = s.suffix = s.chars;
    } else if (b.breaks == 0) {
        s.prefix = a.prefix;
        s.suffix = a.suffix + b.chars;
        s.inner = a.inner;
    } else if (a.breaks == 0) {
        s.prefix = a.chars + b.prefix;
        s.suffix = b.suffix;
        s.inner = b.inner;
    } else {
        s.prefix = a.prefix;
        s.suffix = b.suffix;
        const std::size_t mid = a.suffix + b.prefix;
        s.inner = a.inner > b.inner ? a.inner : b.inner;
        if (mid > s.inner) {
            s.inner = mid;
        }
    }
    return s;
}

// The summary of bytes seen on their own (the byte before them unknown).
Summary summarize(const char* data, std::size_t size, Encoding encoding);

// Where a prefix of the text ends: its counts, and whether its last byte is a
// CR (so that an LF right after it joins that break).
struct Cursor {
    std::size_t bytes = 0;
    std::size_t breaks = 0;
    std::size_t chars = 0;
    bool lastCr = false;

    void add(const Summary& s) {
        if (s.bytes == 0) {
            return;
        }
        const std::size_t join = lastCr && s.firstLf ? 1 : 0;
        bytes += s.bytes;
        breaks += s.breaks - join;
        chars += s.chars - join;
        lastCr = s.lastCr;
    }
    // The breaks and characters `s` would add after this cursor.
    std::size_t breaksOf(const Summary& s) const { return s.breaks - (lastCr && s.firstLf); }
    std::size_t charsOf(const Summary& s) const { return s.chars - (lastCr && s.firstLf); }
};

// Advances `at` over data[0, size).
void advance(Cursor& at, const char* data, std::size_t size, Encoding encoding);
// The index in data[0, size) of the first byte of the `nth` break (1-based)
// counted from `at`, or size when there are fewer; `at` is advanced to that
// byte.
std::size_t findBreak(Cursor& at, const char* data, std::size_t size, std::size_t nth);
// The index in data[0, size) of the byte whose weight covers character
// `character` (absolute, as counted by `at`), or size; `at` is advanced to
// that byte.
std::size_t findChar(Cursor& at, const char* data, std::size_t size, std::size_t character,
                     Encoding encoding);

}  // namespace text::detail
