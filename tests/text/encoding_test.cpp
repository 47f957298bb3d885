/*
 * Checks how bytes are told apart as UTF-8 or Windows-1252 and how each encoding turns bytes into
 * UTF-16 units and back. Validity is first checked against a table of named sequences, then
 * against `wellFormed`, a slow second implementation written straight from the definition and run
 * over tens of thousands of short strings. The round-trip tests pass bytes through decode and the
 * result through encode, with a flag saying whether anything had to be dropped. One randomised
 * test ties decode to Document, since the number of units shown must match the document's own
 * character count.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "case_name.h"
#include "text/document.h"

namespace {

using text::Encoding;

// `bytes` is a std::string and not a C string because one case holds a NUL, which would end a C
// string early.
struct Utf8Case {
    const char* what;
    std::string bytes;
    bool valid;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Utf8Case. Without it a failing case would be printed as a dump of the object's memory.
void PrintTo(const Utf8Case& c, std::ostream* out) {
    *out << c.what;
}

class ChooseEncoding : public testing::TestWithParam<Utf8Case> {};

// The bytes are checked alone, then behind 1 to 33 ASCII bytes, which puts their start at each
// offset modulo 16 at least twice. ASCII around a sequence cannot change the verdict: it is valid
// itself and can neither complete a cut sequence nor give a lone continuation byte its lead.
TEST_P(ChooseEncoding, Utf8OnlyWhenAllOfItIsValid) {
    const Utf8Case& c = GetParam();
    const Encoding want = c.valid ? Encoding::Utf8 : Encoding::Windows1252;
    EXPECT_EQ(text::isValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(text::chooseEncoding(c.bytes), want);
    // Wherever the sequence falls against the eight- and sixteen-byte steps.
    for (std::size_t before = 1; before <= 33; ++before) {
        // Nine bytes after the sequence leave room for another full eight-byte step, so a bad
        // sequence must still be remembered when good ASCII follows it.
        const std::string inAscii = std::string(before, 'x') + c.bytes + std::string(9, 'y');
        EXPECT_EQ(text::chooseEncoding(inAscii), want) << before << " bytes before";
        // With nothing behind it, a truncated sequence has to be noticed by running out of input
        // and not by meeting a wrong byte.
        const std::string atEnd = std::string(before, 'x') + c.bytes;
        EXPECT_EQ(text::chooseEncoding(atEnd), want) << before << " bytes before, at the end";
    }
}

// Many cases come in pairs on either side of a limit. E0 A0 80 is U+0800 and valid, while E0 9F BF
// would give 0x7FF, which fits in two bytes and so is overlong. F4 8F BF BF is U+10FFFF, while F4
// 90 80 80 would give 0x110000.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseEncoding,
    testing::Values(Utf8Case{"empty", "", true}, Utf8Case{"ASCII", "plain\r\n", true},
                    Utf8Case{"two-byte", "\xC3\xA9", true},
                    Utf8Case{"three-byte", "\xE2\x82\xAC", true},
                    Utf8Case{"four-byte", "\xF0\x9F\x98\x80", true},
                    Utf8Case{"U+0800, the first of three bytes", "\xE0\xA0\x80", true},
                    Utf8Case{"U+D7FF, just below the surrogates", "\xED\x9F\xBF", true},
                    Utf8Case{"U+E000, just above them", "\xEE\x80\x80", true},
                    Utf8Case{"U+10000", "\xF0\x90\x80\x80", true},
                    Utf8Case{"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
                    Utf8Case{"separators and a private-use character",
                             "\xE2\x80\xA8\xE2\x80\xA9\xEE\x80\x8D", true},
                    Utf8Case{"NUL", std::string(1, '\0'), true},
                    Utf8Case{"a lone continuation byte", "\x80", false},
                    Utf8Case{"a truncated two-byte", "\xC3", false},
                    Utf8Case{"a truncated three-byte", "\xE2\x82", false},
                    Utf8Case{"a truncated four-byte", "\xF0\x9F\x98", false},
                    Utf8Case{"a lead then ASCII", "\xE2\x28\xA1", false},
                    Utf8Case{"overlong NUL", "\xC0\x80", false},
                    Utf8Case{"overlong two-byte", "\xC1\xBF", false},
                    Utf8Case{"overlong three-byte", "\xE0\x9F\xBF", false},
                    Utf8Case{"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
                    Utf8Case{"a high surrogate", "\xED\xA0\x80", false},
                    Utf8Case{"a low surrogate", "\xED\xBF\xBF", false},
                    Utf8Case{"above U+10FFFF", "\xF4\x90\x80\x80", false},
                    Utf8Case{"F5", "\xF5\x80\x80\x80", false}, Utf8Case{"FF", "\xFF", false},
                    Utf8Case{"Windows-1252 text", "caf\xE9", false}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return caseName(info.param.what); });

// Whether `bytes` is well-formed, from the definition: a lead gives the
// length of its sequence, the rest of it are continuation bytes, and the
// code point is no surrogate, no more than U+10FFFF, and needs that many bytes.
bool wellFormed(const std::string& bytes) {
    // Expects at least one byte. An empty string reads as a NUL here, gets n = 1 and is refused as
    // too short, although the empty text counts as valid UTF-8 in the table above.
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    // The shifts leave just the marker bits of the lead: 110xxxxx gives 6, 1110xxxx gives 14 and
    // 11110xxx gives 30. For example 0xE2 >> 4 is 14, so three bytes. Continuation bytes and F8 to
    // FF match none of them and get 0.
    const std::size_t n = b0 < 0x80       ? 1
                          : b0 >> 5 == 6  ? 2
                          : b0 >> 4 == 14 ? 3
                          : b0 >> 3 == 30 ? 4
                                          : 0;
    if (n == 0 || n > bytes.size()) {
        return false;
    }
    // Recurses once for each character, which suits the strings of two to four bytes used here.
    // The test for n < size keeps the empty rest from being passed on.
    if (n < bytes.size() && !wellFormed(bytes.substr(n))) {
        return false;
    }
    // The mask keeps the payload bits of the lead: 0x1F for n = 2, 0x0F for 3 and 0x07 for 4.
    // ASCII is taken whole, as 0x7F >> 1 would cut 'a' (0x61) down to 0x21. E2 82 AC starts with 2
    // and the loop brings it to 0x20AC.
    char32_t c = n == 1 ? b0 : b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >> 6 != 2) {
            return false;
        }
        c = c << 6 | (b & 0x3F);
    }
    // Overlong forms show up as a mismatch with n: C0 80 gives code point 0, which needs one byte
    // and not two. Values past U+10FFFF still come out as 4, hence the separate upper limit in the
    // return.
    const std::size_t needs = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return needs == n && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

TEST(ChooseEncoding, AgreesWithTheDefinitionOnEveryShortSequence) {
    std::string s;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            s = {static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(text::isValidUtf8(s), wellFormed(s)) << std::hex << a << " " << b;
        }
    }
    // Three- and four-byte leads with every second byte and a spread of later ones.
    for (int a = 0xE0; a < 0x100; ++a) {
        // 0x70 to 0xCF takes in all 64 continuation bytes and sixteen values on each side. The
        // later bytes are the two ends of the continuation range and their outer neighbours, which
        // keeps the run to 12288 three-byte and 49152 four-byte strings.
        for (int b = 0x70; b < 0xD0; ++b) {
            for (const int c : {0x7F, 0x80, 0xBF, 0xC0}) {
                s = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                ASSERT_EQ(text::isValidUtf8(s), wellFormed(s)) << std::hex << a << " " << b;
                for (const int d : {0x7F, 0x80, 0xBF, 0xC0}) {
                    // Behind a three-byte lead the fourth byte is a character of its own, so this
                    // also checks that scanning goes on correctly after a complete sequence.
                    const std::string four = s + static_cast<char>(d);
                    ASSERT_EQ(text::isValidUtf8(four), wellFormed(four))
                        << std::hex << a << " " << b << " " << c << " " << d;
                }
            }
        }
    }
}

TEST(Windows1252, EveryByteComesBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::u16string shown = text::decode(Encoding::Windows1252, all);
    // One unit for each byte is asserted first, because the checks below index `shown` by byte
    // value.
    ASSERT_EQ(shown.size(), 256u);
    EXPECT_EQ(shown[0x80], u'\u20AC');
    EXPECT_EQ(shown[0x9F], u'\u0178');
    // These five bytes have no character in Windows-1252. They decode to the control code of the
    // same number, so each keeps a distinct unit and can be encoded back without loss.
    for (const int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(shown[undefined], static_cast<char16_t>(undefined));
    }
    EXPECT_EQ(shown[0xE9], u'\u00E9');
    bool ok = false;
    EXPECT_EQ(text::encode(Encoding::Windows1252, shown, &ok), all);
    EXPECT_TRUE(ok);
}

TEST(Windows1252, WhatTheSetCannotHoldIsLeftOut) {
    struct Row {
        std::u16string shown;
        std::string bytes;
        bool ok;
    };
    // Encoding goes on past what it drops: "a", U+4E00, "b" still gives "ab", with the flag false.
    // U+0080 has no byte because 0x80 already stands for the euro sign.
    const Row rows[] = {{u"caf\u00E9 \u20AC", "caf\xE9 \x80", true},
                        {u"a\u4E00b", "ab", false},
                        {u"\u0080", "", false},  // a C1 control Windows-1252 gave a letter
                        {u"\U0001F600", "", false}};
    for (const Row& r : rows) {
        // Starts as the opposite of what is expected, so the check fails if encode leaves the flag
        // untouched.
        bool ok = !r.ok;
        EXPECT_EQ(text::encode(Encoding::Windows1252, r.shown, &ok), r.bytes);
        EXPECT_EQ(ok, r.ok);
    }
}

TEST(Utf8, DecodesAndEncodesBack) {
    struct Row {
        std::string bytes;
        std::u16string shown;
    };
    // Characters above U+FFFF become two units: U+1F600 is D83D DE00, and U+10FFFF is DBFF DFFF.
    // The NUL strings are built by count, since a literal converted to a string would end at the
    // NUL.
    const Row rows[] = {{"", u""},
                        {"plain\r\n", u"plain\r\n"},
                        {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
                        {"\xF0\x9F\x98\x80", u"\U0001F600"},
                        {"\xE2\x80\xA8\xE2\x80\xA9\xEE\x80\x8D", u"\u2028\u2029\uE00D"},
                        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                        {std::string(1, '\0'), std::u16string(1, u'\0')}};
    for (const Row& r : rows) {
        EXPECT_EQ(text::decode(Encoding::Utf8, r.bytes), r.shown);
        bool ok = false;
        EXPECT_EQ(text::encode(Encoding::Utf8, r.shown, &ok), r.bytes);
        EXPECT_TRUE(ok);
    }
}

// What decode shows of any bytes is as many units as the document counts
// characters (less one for each CR LF, which decode does not join): a view
// that lays out decoded text by the document's positions relies on it, also
// when bytes that are not UTF-8 were put into a UTF-8 document.
TEST(Decode, ShowsAsManyUnitsAsTheDocumentCounts) {
    // Pieces are joined at random, so neighbours can combine: "\r" then "\n" makes a pair, and
    // "\xC3" then "\x80" makes a valid character.
    const std::string pieces[] = {"a",
                                  "\r",
                                  "\n",
                                  "\xC3\xA9",
                                  "\xF0\x9F\x98\x80",
                                  "\x80",
                                  "\xBF",
                                  "\xC3",
                                  "\xE2\x82",
                                  "\xF0\x9F",
                                  "\xF0\x9F\x98",
                                  "\xF7",
                                  "\xF8",
                                  "\xFF",
                                  "\xC0\x80",
                                  "\xED\xA0\x80",
                                  "\x81",
                                  "\x9D"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        std::string bytes;
        for (std::size_t n = random() % 12; n > 0; --n) {
            bytes += pieces[random() % std::size(pieces)];
        }
        std::size_t pairs = 0;
        for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
             at = bytes.find("\r\n", at + 2)) {
            ++pairs;
        }
        // `chosen` gets its encoding from the bytes. `utf8` starts empty, which is UTF-8, and
        // takes the same bytes as an edit, which must not change the encoding even when they are
        // malformed.
        text::Document chosen(3);
        chosen.setText(std::string(bytes));
        text::Document utf8(3);
        utf8.replace(0, 0, bytes);
        ASSERT_EQ(utf8.encoding(), Encoding::Utf8);
        for (const text::Document* doc : {&chosen, &utf8}) {
            // The document counts a CR LF as one character where decode gives two units: "a\r\nb"
            // is 3 characters and 1 pair, so 4 units.
            EXPECT_EQ(text::decode(doc->encoding(), bytes).size(), doc->charCount() + pairs)
                << testing::PrintToString(bytes);
        }
    }
}

// The number of U+FFFD follows the lead, not the bytes that were found. F0 and F5 give two, as a
// four-byte character would, while C0, E2, ED, F8 and FF give one. Stray continuation bytes give
// nothing, so 80 BF C3 A9 shows just U+00E9.
TEST(Utf8, WhatIsNotUtf8ShowsAsReplacementsForItsLeads) {
    struct Row {
        std::string bytes;
        std::u16string shown;
    };
    // The literals are split because a hex escape takes in all hex digits that follow it: "\xFFb"
    // would be read as a single escape.
    const Row rows[] = {{"a\xFF"
                         "b",
                         u"a\uFFFDb"},
                        {"\xE2\x82"
                         "a",
                         u"\uFFFDa"},
                        {"\xC0\x80", u"\uFFFD"},
                        {"\xED\xA0\x80", u"\uFFFD"},
                        {"\xF0\x9F\x98", u"\uFFFD\uFFFD"},
                        {"\xF5\xF8", u"\uFFFD\uFFFD\uFFFD"},
                        {"\x80\xBF\xC3\xA9", u"\u00E9"}};
    for (const Row& r : rows) {
        EXPECT_EQ(text::decode(Encoding::Utf8, r.bytes), r.shown)
            << testing::PrintToString(r.bytes);
    }
}

TEST(Utf8, HalfASurrogatePairIsLeftOut) {
    bool ok = true;
    EXPECT_EQ(text::encode(Encoding::Utf8, std::u16string{u'a', 0xD800, u'b'}, &ok), "ab");
    EXPECT_FALSE(ok);
    EXPECT_EQ(text::encode(Encoding::Utf8, std::u16string{0xDC00}, &ok), "");
    EXPECT_FALSE(ok);
}

}  // namespace
