/*
 * Counts characters and line breaks in raw text, eight bytes at a time while a full word remains
 * and byte by byte after that. CR, LF and CR LF each make one break of one character; in UTF-8 a
 * four-byte sequence weighs two and continuation bytes weigh nothing. infoOf gives these weights
 * for a byte and masksOf for a word, so the two must agree. summarize measures a piece on its own,
 * while advance, findBreak and findChar move a Cursor whose lastCr carries a trailing CR into the
 * next call.
 */
#include "text/summary.h"

#include <bit>
#include <cstring>

#include "text/swar.h"

namespace text::detail {

namespace {

// One byte's weight and whether it starts a break, given whether the byte
// before it was a CR.
struct ByteInfo {
    std::size_t weight;
    bool breakStart;
};

inline ByteInfo infoOf(unsigned char c, bool afterCr, bool utf8) {
    if (c == '\r') {
        return {1, true};
    }
    if (c == '\n') {
        // The CR has already counted the break and its character, so the LF of a pair adds
        // neither.
        return afterCr ? ByteInfo{0, false} : ByteInfo{1, true};
    }
    if (utf8) {
        if ((c & 0xC0) == 0x80) {
            return {0, false};
        }
        if ((c & 0xF8) == 0xF0) {
            return {2, false};
        }
    }
    return {1, false};
}

// The masks of one word that the weights depend on.
struct WordMasks {
    std::uint64_t starts = 0;     // bytes that start a break
    std::uint64_t lfAfterCr = 0;  // LFs that end a CR LF
    std::uint64_t cont = 0;       // UTF-8 continuation bytes
    std::uint64_t four = 0;       // UTF-8 lead bytes of four-byte sequences
    bool lastCr = false;

    // `bytes` must be the number of bytes that `below` covers: each starts at weight one, then
    // four-byte leads add one and zero-weight bytes take theirs away.
    std::size_t charsBelow(std::uint64_t below, std::size_t bytes) const {
        return bytes + swar::countMarked(four & below) - swar::countMarked(cont & below) -
               swar::countMarked(lfAfterCr & below);
    }
    std::size_t chars() const { return charsBelow(~std::uint64_t{0}, 8); }
};

inline WordMasks masksOf(std::uint64_t x, bool afterCr, bool utf8) {
    WordMasks m;
    const std::uint64_t lf = swar::bytesEqual(x, '\n');
    const std::uint64_t cr = swar::bytesEqual(x, '\r');
    // Shifting by 8 moves a CR's mark onto the next byte: a CR in byte 2 marks bit 23, which
    // becomes bit 31, the mark of an LF in byte 3. A CR that ended the previous word marks byte 0
    // instead.
    m.lfAfterCr = lf & ((cr << 8) | (afterCr ? 0x80u : 0u));
    m.starts = cr | (lf & ~m.lfAfterCr);
    m.lastCr = (cr >> 63) != 0;
    if (utf8 && (x & swar::kHigh) != 0) {
        m.cont = swar::utf8Continuations(x);
        m.four = swar::utf8FourByteLeads(x);
    }
    return m;
}

// Bytes below byte j of a word.
inline std::uint64_t below(unsigned j) {
    // j = 0 is handled apart because shifting a 64-bit value by 64 is undefined; j = 3 gives
    // 0xFFFFFF.
    return j == 0 ? 0 : (~std::uint64_t{0} >> (64 - 8 * j));
}

}  // namespace

Summary summarize(const char* data, std::size_t size, Encoding encoding) {
    Summary s;
    s.bytes = size;
    if (size == 0) {
        return s;
    }
    const bool utf8 = encoding == Encoding::Utf8;
    // The scan starts with no CR before it, so a leading LF counts as a break here; firstLf and
    // lastCr keep what is needed to spot a CR LF cut between two pieces.
    s.firstLf = data[0] == '\n';
    s.lastCr = data[size - 1] == '\r';
    // Characters before byte i are i + delta.
    std::ptrdiff_t delta = 0;
    std::size_t lineStart = 0;  // characters before the current line
    std::size_t breaks = 0;
    std::size_t prefix = 0;
    std::size_t inner = 0;
    bool afterCr = false;
    // Must be called in text order, with the characters before the break. In "ab\r\ncde\nf" the
    // calls get 2 and 6: prefix is 2, the next line starts at 3, inner is 3 and the suffix is 1.
    auto lineEnds = [&](std::size_t charAt) {
        const std::size_t length = charAt - lineStart;
        if (breaks == 0) {
            prefix = length;
        } else if (length > inner) {
            inner = length;
        }
        ++breaks;
        lineStart = charAt + 1;
    };
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t x = swar::load(data + i);
        const bool high = utf8 && (x & swar::kHigh) != 0;
        if (!swar::hasLineEnd(x)) {
            if (high) {
                delta += swar::countMarked(swar::utf8FourByteLeads(x)) -
                         swar::countMarked(swar::utf8Continuations(x));
            }
            afterCr = false;
            continue;
        }
        const WordMasks m = masksOf(x, afterCr, utf8);
        // Each pass clears the lowest mark, so breaks come in text order.
        for (std::uint64_t bits = m.starts; bits != 0; bits &= bits - 1) {
            const unsigned j = static_cast<unsigned>(std::countr_zero(bits)) / 8;
            lineEnds(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + delta) +
                     m.charsBelow(below(j), j));
        }
        delta += static_cast<std::ptrdiff_t>(m.chars()) - 8;
        afterCr = m.lastCr;
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        const ByteInfo b = infoOf(c, afterCr, utf8);
        if (b.breakStart) {
            lineEnds(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + delta));
        }
        delta += static_cast<std::ptrdiff_t>(b.weight) - 1;
        afterCr = c == '\r';
    }
    s.chars = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(size) + delta);
    s.breaks = breaks;
    // Without a break the whole piece is both its first and its last line.
    if (breaks == 0) {
        s.prefix = s.suffix = s.chars;
    } else {
        s.prefix = prefix;
        s.inner = inner;
        s.suffix = s.chars - lineStart;
    }
    return s;
}

// Splitting the bytes over several calls gives the same counts, since lastCr is kept between them
// and an empty run leaves it alone.
void advance(Cursor& at, const char* data, std::size_t size, Encoding encoding) {
    const bool utf8 = encoding == Encoding::Utf8;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t x = swar::load(data + i);
        if (!swar::hasLineEnd(x) && (!utf8 || (x & swar::kHigh) == 0)) {
            at.chars += 8;
            at.lastCr = false;
            continue;
        }
        const WordMasks m = masksOf(x, at.lastCr, utf8);
        at.breaks += swar::countMarked(m.starts);
        at.chars += m.chars();
        at.lastCr = m.lastCr;
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        const ByteInfo b = infoOf(c, at.lastCr, utf8);
        at.breaks += b.breakStart;
        at.chars += b.weight;
        at.lastCr = c == '\r';
    }
    at.bytes += size;
}

// nth counts from the cursor's origin, not from data, and must be greater than at.breaks. When
// found, the cursor stops just before the break with at.breaks at nth - 1; otherwise it passes all
// the bytes and size is returned. at.chars is left stale.
std::size_t findBreak(Cursor& at, const char* data, std::size_t size, std::size_t nth) {
    // Characters are not needed to find a break: only bytes and breaks are kept.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t x = swar::load(data + i);
        if (!swar::hasLineEnd(x)) {
            at.lastCr = false;
            continue;
        }
        const WordMasks m = masksOf(x, at.lastCr, false);
        const std::size_t count = swar::countMarked(m.starts);
        // The word holding the nth break is left uncounted, for the byte loop to find its exact
        // place.
        if (at.breaks + count >= nth) {
            break;
        }
        at.breaks += count;
        at.lastCr = m.lastCr;
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (infoOf(c, at.lastCr, false).breakStart) {
            if (at.breaks + 1 == nth) {
                at.bytes += i;
                return i;
            }
            ++at.breaks;
        }
        at.lastCr = c == '\r';
    }
    at.bytes += size;
    return size;
}

// Returns an index into data, or size when the character lies further on, and leaves the cursor
// before the byte found with all its counts kept.
std::size_t findChar(Cursor& at, const char* data, std::size_t size, std::size_t character,
                     Encoding encoding) {
    const bool utf8 = encoding == Encoding::Utf8;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t x = swar::load(data + i);
        if (!swar::hasLineEnd(x) && (!utf8 || (x & swar::kHigh) == 0)) {
            if (at.chars + 8 > character) {
                break;
            }
            at.chars += 8;
            at.lastCr = false;
            continue;
        }
        const WordMasks m = masksOf(x, at.lastCr, utf8);
        const std::size_t chars = m.chars();
        if (at.chars + chars > character) {
            break;
        }
        at.breaks += swar::countMarked(m.starts);
        at.chars += chars;
        at.lastCr = m.lastCr;
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        const ByteInfo b = infoOf(c, at.lastCr, utf8);
        // A byte of weight zero can't pass this test while at.chars is at most character, so the
        // result is never inside a sequence or between CR and LF. With at.chars at 5, a four-byte
        // lead answers for both 5 and 6.
        if (at.chars + b.weight > character) {
            at.bytes += i;
            return i;
        }
        at.breaks += b.breakStart;
        at.chars += b.weight;
        at.lastCr = c == '\r';
    }
    at.bytes += size;
    return size;
}

}  // namespace text::detail
