#include <array>
#include <bit>
#include <cstring>

#include "text/document.h"
#include "text/encoding_internal.h"
#include "text/swar.h"

namespace text {

namespace {

using detail::swar::kHigh;

// Windows-1252 for 0x80..0x9F; the five bytes it leaves undefined keep their C1 control.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

inline char16_t from1252(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : char16_t{b};
}

// The byte Windows-1252 gives a character, or -1.
int to1252(char16_t c) {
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

// The bytes from p that are ASCII, a word pair at a time.
inline const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 16) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        if (((a | b) & kHigh) != 0) {
            break;
        }
        p += 16;
    }
    while (p < end && *p < 0x80) {
        ++p;
    }
    return p;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    for (;;) {
        p = skipAscii(p, end);
        if (p == end) {
            return true;
        }
        // Non-ASCII text comes in runs: stay here while it lasts.
        while (p < end && *p >= 0x80) {
            char32_t c;
            const int n = sequenceAt(p, end, c);
            if (n == 0) {
                return false;
            }
            p += n;
        }
    }
}

Encoding chooseEncoding(std::string_view bytes) {
    return isValidUtf8(bytes) ? Encoding::Utf8 : Encoding::Windows1252;
}

std::u16string decode(Encoding encoding, std::string_view bytes) {
    // A byte gives at most two units (a four-byte lead that starts nothing valid).
    std::u16string out(encoding == Encoding::Utf8 ? 2 * bytes.size() : bytes.size(), u'\0');
    char16_t* q = out.data();
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    if (encoding == Encoding::Windows1252) {
        while (p < end) {
            *q++ = from1252(*p++);
        }
        return out;
    }
    while (p < end) {
        char32_t c;
        const int n = sequenceAt(p, end, c);
        if (n == 0) {
            // As many U+FFFD as the document counts the byte: one for a lead
            // or any other byte, two for a four-byte lead, none for a
            // continuation byte.
            const unsigned char b = *p++;
            if ((b & 0xC0) != 0x80) {
                *q++ = 0xFFFD;
                if ((b & 0xF8) == 0xF0) {
                    *q++ = 0xFFFD;
                }
            }
            continue;
        }
        p += n;
        if (c >= 0x10000) {
            *q++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *q++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *q++ = static_cast<char16_t>(c);
        }
    }
    out.resize(static_cast<std::size_t>(q - out.data()));
    return out;
}

std::string encode(Encoding encoding, std::u16string_view text, bool* ok) {
    bool fine = true;
    std::string out;
    if (encoding == Encoding::Windows1252) {
        out.reserve(text.size());
        for (const char16_t c : text) {
            const int b = to1252(c);
            if (b < 0) {
                fine = false;
            } else {
                out.push_back(static_cast<char>(b));
            }
        }
    } else {
        out.resize(text.size() * 3);
        char* w = out.data();
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                w = putUtf8(0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00), w);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                fine = false;  // half a pair is no character
            } else {
                w = putUtf8(c, w);
            }
        }
        out.resize(static_cast<std::size_t>(w - out.data()));
    }
    if (ok != nullptr) {
        *ok = fine;
    }
    return out;
}

namespace detail {

void appendUtf8From1252(std::string_view bytes, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size() * 3);
    char* w = out.data() + at;
    for (const char c : bytes) {
        w = putUtf8(from1252(static_cast<unsigned char>(c)), w);
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace detail

}  // namespace text
