#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/document.h"

namespace {

using text::Encoding;

// Bytes where valid sequences of every length, truncated and stray ones lie
// side by side, so that any cut falls inside one sooner or later.
std::string mixedBytes(unsigned seed, std::size_t size) {
    static const std::string_view units[] = {
        "a",        "\r\n",     "\r",   "\n",       "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80",
        "\xE2\x82", "\xF0\x9F", "\x80", "\xC0\xAF", "\xFF",     "\xED\xA0\x80"};
    std::mt19937 random(seed);
    std::string bytes;
    while (bytes.size() < size) {
        bytes += units[random() % std::size(units)];
    }
    return bytes;
}

std::u16string decodedInPieces(Encoding encoding, const std::vector<std::string_view>& pieces,
                               std::size_t* largestPart = nullptr) {
    std::u16string out;
    text::decodePieces(encoding, pieces, [&](std::u16string_view part) {
        EXPECT_FALSE(part.empty());
        if (largestPart) {
            *largestPart = std::max(*largestPart, part.size());
        }
        out += part;
    });
    return out;
}

}  // namespace

// However the text is cut, and however long a piece is (the decoder works a
// bounded stretch at a time), the pieces read as the text whole.
TEST(DecodePieces, ReadsAsTheWholeTextWhereverItIsCut) {
    const std::string bytes = mixedBytes(3, 300 * 1024);
    std::mt19937 random(11);
    std::vector<std::vector<std::string_view>> cuts(3);
    cuts[0] = {bytes};
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = random() % 7;  // 0 gives an empty piece
        cuts[1].push_back(std::string_view(bytes).substr(i, n));
        i += n;
    }
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = 60000 + random() % 10000;
        cuts[2].push_back(std::string_view(bytes).substr(i, n));
        i += n;
    }
    for (const Encoding encoding : {Encoding::Utf8, Encoding::Windows1252}) {
        const std::u16string whole = text::decode(encoding, bytes);
        for (const auto& pieces : cuts) {
            SCOPED_TRACE(std::to_string(pieces.size()) + " pieces");
            std::size_t largest = 0;
            EXPECT_TRUE(decodedInPieces(encoding, pieces, &largest) == whole);
            EXPECT_LE(largest, 2u * 64 * 1024 + 8);
        }
    }
    EXPECT_TRUE(decodedInPieces(Encoding::Utf8, {}).empty());
    EXPECT_TRUE(decodedInPieces(Encoding::Utf8, {"", "\xE2", "\x80", "", "\xA8"}) == u"\u2028");
    EXPECT_TRUE(decodedInPieces(Encoding::Utf8, {"x\xE2", "\x80"}) == u"x\uFFFD");
}
