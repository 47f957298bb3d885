// A text big enough to be summed up on several threads counts as one summed
// up on one: every leaf's summary is that of its bytes, and the counts over
// the whole agree with a plain walk.
#include <gtest/gtest.h>

#include <string>

#include "document_probe.h"
#include "text/document.h"

namespace {

TEST(BigText, SummedOnSeveralThreadsAsOnOne) {
    // 200 MB of lines of every break and a few multi-byte characters, with
    // one long line in the middle, where the parts meet.
    const std::string unit = "caf\xC3\xA9 \xF0\x9F\x98\x80 line\r\nlone cr\rlone lf\n";
    std::string bytes;
    bytes.reserve(200u << 20);
    while (bytes.size() < (100u << 20)) {
        bytes += unit;
    }
    const std::size_t longAt = bytes.size();
    bytes.append(3u << 20, 'x');
    while (bytes.size() < (200u << 20)) {
        bytes += unit;
    }
    std::size_t breaks = 0;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;  // the LF after it ends the pair
        }
        breaks += c == '\r' || c == '\n';
        // A unit for each lead or single byte, two for a four-byte lead.
        chars += (c & 0xC0) != 0x80;
        chars += c >= 0xF0;
    }
    text::Document doc;
    doc.setText(std::string(bytes));
    EXPECT_EQ(doc.encoding(), text::Encoding::Utf8);
    EXPECT_EQ(text::DocumentProbe::verify(doc), "");
    EXPECT_EQ(doc.lineCount(), breaks + 1);
    EXPECT_EQ(doc.charCount(), chars);
    // The run of x, then the first unit's line: "café 😀 line" is 12 units.
    const std::size_t longest = (3u << 20) + 12;
    EXPECT_EQ(doc.longestLine(), longest);
    const std::size_t line = doc.lineOf(longAt + 10);
    EXPECT_EQ(doc.lineStart(line), longAt);
    EXPECT_EQ(text::DocumentProbe::lineLength(doc, line), longest);
}

}  // namespace
