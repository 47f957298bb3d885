#pragma once

// Eight bytes at a time in a 64-bit word: byte i of the text is byte i of the
// word (bits 8i..8i+7), and a mask marks a byte by its high bit.

#include <bit>
#include <cstdint>
#include <cstring>

namespace text::detail::swar {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

inline std::uint64_t load(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t r = 0;
        for (int k = 0; k < 8; ++k) {
            r |= ((x >> (8 * k)) & 0xFF) << (8 * (7 - k));
        }
        x = r;
    }
    return x;
}

// Exactly the bytes that are zero.
inline std::uint64_t zeroBytes(std::uint64_t x) {
    const std::uint64_t t = (x & kLow7) + kLow7;
    return ~(t | x | kLow7);
}

inline std::uint64_t bytesEqual(std::uint64_t x, unsigned char c) {
    return zeroBytes(x ^ (kOnes * c));
}

// How many bytes a mask marks. One multiply adds the eight flags up in the
// top byte: the baseline x86-64 the programs are built for has no popcount
// instruction, and the library call in its place was a sixth of an edit.
inline int countMarked(std::uint64_t mask) {
    return static_cast<int>(((mask >> 7) * kOnes) >> 56);
}

// Whether some byte is below 0x0E, as CR and LF are: a cheap test that lets
// most words of text skip the exact masks.
inline bool hasLineEnd(std::uint64_t x) {
    return ((x - kOnes * 0x0E) & ~x & kHigh) != 0;
}

// 10xxxxxx
inline std::uint64_t utf8Continuations(std::uint64_t x) {
    return x & ~(x << 1) & kHigh;
}

// 11110xxx
inline std::uint64_t utf8FourByteLeads(std::uint64_t x) {
    return x & (x << 1) & (x << 2) & (x << 3) & ~(x << 4) & kHigh;
}

}  // namespace text::detail::swar
