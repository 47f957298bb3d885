#pragma once

// One character at a time in the two character sets a text can be in, for
// the loops that convert whole texts (the document's and the toolkit's),
// which need them inline.

#include <array>
#include <cstddef>

namespace text::charset {

// Windows-1252 for 0x80..0x9F; the five bytes it leaves undefined keep their C1 control.
inline constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character a Windows-1252 byte stands for.
inline char16_t from1252(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : char16_t{b};
}

// The byte Windows-1252 gives a character, or -1.
inline int to1252(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return c;
    }
    for (int i = 0; i < 32; ++i) {
        if (kHigh1252[i] == c) {
            return 0x80 + i;
        }
    }
    return -1;
}

// The length of the valid UTF-8 sequence at p (before end) and its code
// point, or 0 when none starts there. Strict: no overlong forms, no
// surrogates, nothing above U+10FFFF.
inline int sequenceAt(const unsigned char* p, const unsigned char* end, char32_t& out) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        out = b;
        return 1;
    }
    const std::ptrdiff_t room = end - p;
    if (b < 0xC2) {
        return 0;
    }
    if (b < 0xE0) {
        if (room < 2 || (p[1] & 0xC0) != 0x80) {
            return 0;
        }
        out = (char32_t{b} & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b < 0xF0) {
        const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
        if (room < 3 || p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80) {
            return 0;
        }
        out = (char32_t{b} & 0x0F) << 12 | char32_t{p[1] & 0x3Fu} << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b < 0xF5) {
        const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
        if (room < 4 || p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
            return 0;
        }
        out = (char32_t{b} & 0x07) << 18 | char32_t{p[1] & 0x3Fu} << 12 |
              char32_t{p[2] & 0x3Fu} << 6 | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// Writes a code point as UTF-8 at w (which has room for four bytes) and
// returns the end of what it wrote.
inline char* putUtf8(char32_t c, char* w) {
    if (c < 0x80) {
        *w++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *w++ = static_cast<char>(0xC0 | (c >> 6));
        *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (c >> 12));
        *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (c >> 18));
        *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return w;
}

}  // namespace text::charset
