// Lines and characters: each case is run with leaves of one, two and three
// bytes (so that a CR LF, or a UTF-8 sequence, falls across leaves) and with
// the default ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "document_probe.h"
#include "text/document.h"

namespace {

using text::Document;
using text::Encoding;

const std::vector<std::size_t> kLeafSizes = {1, 2, 3, 0};  // 0: the default

// Zero selects the default constructor, as it stands for the default leaf size and is not a size
// to pass on.
std::unique_ptr<Document> documentWith(const std::string& bytes, std::size_t leafBytes) {
    auto doc = leafBytes ? std::make_unique<Document>(leafBytes) : std::make_unique<Document>();
    doc->setText(std::string(bytes));
    return doc;
}

// The three vectors have one entry for each line. `starts` and `ends` are byte offsets, with the
// end before the line break, while `lengths` and `chars` count UTF-16 units. `chars` takes in the
// breaks as well, with CR LF as one.
struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> ends;
    std::vector<std::size_t> lengths;
    std::size_t chars;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

const LineCase kLineCases[] = {
    {"empty", "", {0}, {0}, {0}, 0},
    {"no break", "abc", {0}, {3}, {3}, 3},
    {"CR LF", "a\r\nb", {0, 3}, {1, 4}, {1, 1}, 3},
    {"lone LF", "a\nb", {0, 2}, {1, 3}, {1, 1}, 3},
    {"lone CR", "a\rb", {0, 2}, {1, 3}, {1, 1}, 3},
    {"only CR LFs", "\r\n\r\n", {0, 2, 4}, {0, 2, 4}, {0, 0, 0}, 2},
    {"LF then CR is two breaks", "\n\r", {0, 1, 2}, {0, 1, 2}, {0, 0, 0}, 2},
    {"CR then CR LF", "ab\r\r\ncd\n", {0, 3, 5, 8}, {2, 3, 7, 8}, {2, 0, 2, 0}, 7},
    {"trailing break", "abc\r\n", {0, 5}, {3, 5}, {3, 0}, 4},
    {"mixed", "x\r\nlongest line\nmid\r", {0, 3, 16, 20}, {1, 15, 19, 20}, {1, 12, 3, 0}, 19},
    {"CR LF with multi-byte text", "\xC3\xA9\r\n\xF0\x9F\x98\x80z", {0, 4}, {2, 9}, {1, 3}, 5},
};

class Lines : public testing::TestWithParam<LineCase> {};

TEST_P(Lines, StartsEndsAndLengths) {
    const LineCase& c = GetParam();
    for (const std::size_t leaf : kLeafSizes) {
        SCOPED_TRACE("leaves of " + std::to_string(leaf));
        const auto doc = documentWith(c.bytes, leaf);
        // Asserted before the loop, as offsets past the last line stand for the last one and would
        // give misleading failures.
        ASSERT_EQ(doc->lineCount(), c.starts.size());
        std::size_t longest = 0;
        for (std::size_t line = 0; line < c.starts.size(); ++line) {
            EXPECT_EQ(doc->lineStart(line), c.starts[line]) << "line " << line;
            EXPECT_EQ(doc->lineEnd(line), c.ends[line]) << "line " << line;
            EXPECT_EQ(text::DocumentProbe::lineLength(*doc, line), c.lengths[line])
                << "line " << line;
            EXPECT_EQ(doc->lineOf(c.starts[line]), line);
            // The end of a line, where its break begins, still belongs to that line. The next line
            // begins only after the whole break.
            EXPECT_EQ(doc->lineOf(c.ends[line]), line);
            // The expected longest line is worked out from the table, so a new row needs no
            // separate value for it.
            longest = std::max(longest, c.lengths[line]);
        }
        EXPECT_EQ(doc->charCount(), c.chars);
        EXPECT_EQ(doc->longestLine(), longest);
        EXPECT_EQ(text::DocumentProbe::verify(*doc), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Lines, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return caseName(info.param.name);
                         });

// `chars` is in UTF-16 units, so the four-byte case "a" and an emoji has 3.
struct CharCase {
    const char* what;
    std::string bytes;
    Encoding encoding;
    std::size_t chars;
};

void PrintTo(const CharCase& c, std::ostream* out) {
    *out << c.what;
}

class Characters : public testing::TestWithParam<CharCase> {};

// setText picks the encoding from the bytes, and the count depends on that choice: C3 A9 alone
// would be one UTF-8 character, but with FF behind it the whole text is Windows-1252 and has
// three.
TEST_P(Characters, CountInTheChosenEncoding) {
    const CharCase& c = GetParam();
    for (const std::size_t leaf : kLeafSizes) {
        SCOPED_TRACE("leaves of " + std::to_string(leaf));
        const auto doc = documentWith(c.bytes, leaf);
        EXPECT_EQ(doc->encoding(), c.encoding);
        EXPECT_EQ(doc->charCount(), c.chars);
        // None of these holds a line end: the count is what the text shows.
        EXPECT_EQ(doc->lineCount(), 1u);
        EXPECT_EQ(doc->longestLine(), c.chars);
        // Ties the document's count to what decode produces, so the two cannot drift apart.
        EXPECT_EQ(text::decode(c.encoding, c.bytes).size(), c.chars);
    }
}

// U+2028 and U+2029 are in the list because they are separators by name but must count as ordinary
// characters here, not as line breaks.
INSTANTIATE_TEST_SUITE_P(
    Cases, Characters,
    testing::Values(CharCase{"two-byte", "h\xC3\xA9llo", Encoding::Utf8, 5},
                    CharCase{"three-byte", "\xE2\x82\xAC", Encoding::Utf8, 1},
                    CharCase{"four-byte", "a\xF0\x9F\x98\x80", Encoding::Utf8, 3},
                    CharCase{"NUL", std::string("a\0b", 3), Encoding::Utf8, 3},
                    CharCase{"U+2028", "\xE2\x80\xA8", Encoding::Utf8, 1},
                    CharCase{"U+2029", "\xE2\x80\xA9", Encoding::Utf8, 1},
                    CharCase{"U+E00D", "\xEE\x80\x8D", Encoding::Utf8, 1},
                    CharCase{"undefined in 1252", "\x81\x8D\x8F\x90\x9D", Encoding::Windows1252, 5},
                    CharCase{"1252 letters", "caf\xE9 \x80", Encoding::Windows1252, 6},
                    CharCase{"UTF-8 bytes in a 1252 text", "\xC3\xA9\xFF", Encoding::Windows1252,
                             3}),
    [](const testing::TestParamInfo<CharCase>& info) { return caseName(info.param.what); });

// a é CR LF 😀 z: weights 1 1 0 1 0 2 0 0 0 1.
const std::string kMixed = "a\xC3\xA9\r\n\xF0\x9F\x98\x80z";

TEST(Positions, ByOffset) {
    struct Row {
        std::size_t offset, charOf, lineOf, columnOf;
    };
    // Inside a character (offsets 2, 4, 6..8) counts the whole of it.
    const Row rows[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 2, 0, 2}, {3, 2, 0, 2},  {4, 3, 0, 3},
                        {5, 3, 1, 0}, {6, 5, 1, 2}, {9, 5, 1, 2}, {10, 6, 1, 3}, {99, 6, 1, 3}};
    for (const std::size_t leaf : kLeafSizes) {
        SCOPED_TRACE("leaves of " + std::to_string(leaf));
        const auto doc = documentWith(kMixed, leaf);
        for (const Row& r : rows) {
            EXPECT_EQ(doc->charOf(r.offset), r.charOf) << "offset " << r.offset;
            EXPECT_EQ(doc->lineOf(r.offset), r.lineOf) << "offset " << r.offset;
            EXPECT_EQ(doc->columnOf(r.offset), r.columnOf) << "offset " << r.offset;
        }
    }
}

// The index into `offsets` is the character. Going this way rounds down where charOf rounds up:
// offset 6, inside the emoji, is character 5, but character 4 goes back to the emoji's start at 5.
// Index 7 lies past the end and gives the size, 10.
TEST(Positions, ByCharacterRoundDownInsideOne) {
    // Character 4 is the second unit of the emoji; 6 is the end.
    const std::size_t offsets[] = {0, 1, 3, 5, 5, 9, 10, 10};
    for (const std::size_t leaf : kLeafSizes) {
        SCOPED_TRACE("leaves of " + std::to_string(leaf));
        const auto doc = documentWith(kMixed, leaf);
        for (std::size_t c = 0; c < std::size(offsets); ++c) {
            EXPECT_EQ(doc->offsetOfChar(c), offsets[c]) << "character " << c;
        }
    }
}

TEST(Positions, ByLineAndColumnStayInTheLine) {
    struct Row {
        std::size_t line, column, offset;
    };
    const Row rows[] = {{0, 0, 0}, {0, 2, 3},  {0, 9, 3},   {1, 0, 5}, {1, 1, 5},
                        {1, 2, 9}, {1, 3, 10}, {1, 50, 10}, {7, 0, 5}};
    for (const std::size_t leaf : kLeafSizes) {
        SCOPED_TRACE("leaves of " + std::to_string(leaf));
        const auto doc = documentWith(kMixed, leaf);
        for (const Row& r : rows) {
            EXPECT_EQ(doc->offsetOf(r.line, r.column), r.offset)
                << "line " << r.line << ", column " << r.column;
        }
    }
}

TEST(Positions, PastTheEndStandForTheLast) {
    const auto doc = documentWith("ab\ncd", 2);
    EXPECT_EQ(doc->lineStart(9), 3u);
    EXPECT_EQ(doc->lineEnd(9), 5u);
    EXPECT_EQ(doc->lineOf(9), 1u);
    // Reading at the size gives a NUL instead of going out of range. A text may hold NULs itself,
    // so the value alone does not tell that the end was reached.
    EXPECT_EQ(doc->byteAt(5), '\0');
    EXPECT_EQ(doc->byteAt(3), 'c');
}

TEST(Bytes, SlicesAndChunksAcrossLeaves) {
    const std::string bytes = "the quick\r\nbrown fox";
    const auto doc = documentWith(bytes, 3);
    EXPECT_EQ(doc->text(), bytes);
    // The second argument is an end offset, not a length: 4 to 13 is nine bytes. An end past the
    // text is cut back, and an end before the start gives an empty slice.
    EXPECT_EQ(doc->slice(4, 13), bytes.substr(4, 9));
    EXPECT_EQ(doc->slice(10, 999), bytes.substr(10));
    EXPECT_EQ(doc->slice(7, 7), "");
    EXPECT_EQ(doc->slice(9, 3), "");
    // Joins the chunks to check their contents and reports through `calls` how many there were.
    // The counter is reset on each use.
    auto chunked = [&](std::size_t from, std::size_t to, std::size_t& calls) {
        std::string chunks;
        calls = 0;
        doc->forEachChunk(from, to, [&](std::string_view chunk) {
            chunks += chunk;
            ++calls;
        });
        return chunks;
    };
    // Leaves that lie side by side in the text as set come as one chunk; an
    // edit between them parts them.
    std::size_t calls = 0;
    EXPECT_EQ(chunked(2, 17, calls), bytes.substr(2, 15));
    EXPECT_EQ(calls, 1u);
    // Swaps one byte for another of the same length, so all offsets stay as they were. The new
    // byte lives outside the original text, so the range can no longer come as one chunk.
    doc->replace(8, 1, "K");
    EXPECT_EQ(chunked(2, 17, calls), "e quicK\r\nbrown ");
    EXPECT_GT(calls, 1u);
    // Starts inside a leaf and behind the edit, so the first chunk has to be cut at its front.
    EXPECT_EQ(chunked(12, 17, calls), "rown ");
}

// Each edit makes or breaks a pair whose halves lie on both sides of a seam, so counting breaks in
// the removed and inserted bytes alone would go wrong. Taking 'x' out of "a\rx\nc" turns two
// breaks into one: the starts go from 0, 2, 4 to 0, 3 and the characters from 5 to 3.
TEST(Bytes, EditsThatMakeAndBreakCrLfPairs) {
    struct Edit {
        const char* what;
        std::string from;
        std::size_t offset, removed;
        std::string bytes;
        std::vector<std::size_t> starts;
        std::size_t chars;
    };
    const Edit edits[] = {
        {"an LF after a CR", "a\rc", 2, 0, "\n", {0, 3}, 3},
        {"a CR before an LF", "a\nc", 1, 0, "\r", {0, 3}, 3},
        {"taking the byte between", "a\rx\nc", 2, 1, "", {0, 3}, 3},
        {"a byte between", "a\r\nc", 2, 0, "x", {0, 2, 4}, 5},
        {"taking the CR", "a\r\nc", 1, 1, "", {0, 2}, 3},
        {"taking the LF", "a\r\nc", 2, 1, "", {0, 2}, 3},
        {"an LF over the byte between", "a\rx", 2, 1, "\nb", {0, 3}, 3},
    };
    // Small leaves also put the CR and the LF in different leaves, where neither leaf can see the
    // pair by itself.
    for (const std::size_t leaf : kLeafSizes) {
        for (const Edit& e : edits) {
            SCOPED_TRACE(std::string(e.what) + ", leaves of " + std::to_string(leaf));
            const auto doc = documentWith(e.from, leaf);
            doc->replace(e.offset, e.removed, e.bytes);
            ASSERT_EQ(doc->lineCount(), e.starts.size());
            for (std::size_t line = 0; line < e.starts.size(); ++line) {
                EXPECT_EQ(doc->lineStart(line), e.starts[line]);
            }
            EXPECT_EQ(doc->charCount(), e.chars);
            EXPECT_EQ(text::DocumentProbe::verify(*doc), "");
        }
    }
}

// The longest line must be able to shrink as well as grow. Removing "abcdef" and its break drops
// it from 6 to 3. Joining "ab" and "abc" then gives 5, a length that neither line had before.
TEST(Lines, LongestLineFollowsEdits) {
    const auto doc = documentWith("ab\nabcdef\nabc", 2);
    EXPECT_EQ(doc->longestLine(), 6u);
    doc->replace(3, 7, "");  // the longest line goes
    EXPECT_EQ(doc->text(), "ab\nabc");
    EXPECT_EQ(doc->longestLine(), 3u);
    doc->replace(2, 1, "");  // two lines become one
    EXPECT_EQ(doc->longestLine(), 5u);
    // The first undo splits the joined line again and the second brings back "abcdef", so the
    // value has to follow undo as it follows edits.
    doc->undo();
    doc->undo();
    EXPECT_EQ(doc->longestLine(), 6u);
}

}  // namespace
