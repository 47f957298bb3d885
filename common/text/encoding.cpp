#include <algorithm>
#include <cstring>

#include "text/charset.h"
#include "text/document.h"
#include "text/encoding_internal.h"
#include "text/swar.h"

namespace text {

namespace {

using detail::swar::kHigh;

using charset::from1252;
using charset::putUtf8;
using charset::sequenceAt;
using charset::to1252;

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

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that runs on
// past it. Cutting before any byte that is not a continuation byte changes
// nothing of what decode() reads, so the cut may come early but never late.
std::size_t unfinishedTail(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto b = static_cast<unsigned char>(bytes[size - back]);
        if ((b & 0xC0) == 0x80) {
            continue;
        }
        const std::size_t length = (b & 0xE0) == 0xC0   ? 2
                                   : (b & 0xF0) == 0xE0 ? 3
                                   : (b & 0xF8) == 0xF0 ? 4
                                                        : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

void forEachStretch(Encoding encoding, const std::vector<std::string_view>& pieces,
                    const std::function<void(std::string_view bytes)>& stretch) {
    constexpr std::size_t kStretch = 64 * 1024;
    std::string carried;  // the start of a sequence that the last stretch cut
    std::string joined;
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            std::string_view next;
            if (carried.empty()) {
                next = piece.substr(0, kStretch);
                piece.remove_prefix(next.size());
            } else {
                const std::size_t take = std::min<std::size_t>(piece.size(), 4);
                joined = carried;
                joined.append(piece.substr(0, take));
                piece.remove_prefix(take);
                next = joined;
            }
            const std::size_t keep = encoding == Encoding::Utf8 ? unfinishedTail(next) : 0;
            if (next.size() > keep) {
                stretch(next.substr(0, next.size() - keep));
            }
            carried.assign(next.substr(next.size() - keep));
        }
    }
    if (!carried.empty()) {
        stretch(carried);
    }
}

void decodePieces(Encoding encoding, const std::vector<std::string_view>& pieces,
                  const std::function<void(std::u16string_view units)>& part) {
    forEachStretch(encoding, pieces, [&](std::string_view bytes) {
        const std::u16string units = decode(encoding, bytes);
        if (!units.empty()) {
            part(units);
        }
    });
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
