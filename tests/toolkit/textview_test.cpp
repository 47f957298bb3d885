#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextLayout>
#include <string>
#include <vector>

#include "text/document.h"
#include "toolkit/textlayout.h"

using namespace toolkit;

namespace {

constexpr std::size_t K = TextLayout::kSegment;

// A document with a layout that follows its changes, as the view keeps one.
struct Laid {
    text::Document document;
    TextLayout layout{document};
    std::size_t lines = 1;

    explicit Laid(std::string bytes) {
        document.setText(std::move(bytes));
        lines = document.lineCount();
        document.setListener([this](const text::Change& change) {
            layout.changed(change, lines);
            lines = document.lineCount();
        });
        layout.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
};

QString whole(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

// ---- the layout of long lines

TEST(TextLayout, SegmentsStartOnCharacterBoundaries) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two units
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::size_t> starts;
    };
    const std::vector<Case> cases = {
        {"empty", "", {0}},
        {"one short", "abc", {0}},
        {"exactly one", std::string(K, 'a'), {0}},
        {"two and a bit", std::string(2 * K + 5, 'a'), {0, K, 2 * K}},
        {"pair across the boundary", std::string(K - 1, 'a') + emoji + "bc", {0, K - 1}},
        {"pair just before it", std::string(K - 2, 'a') + emoji + "bc", {0, K}},
    };
    for (const Case& c : cases) {
        Laid laid(c.line + "\r\nnext");
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < laid.layout.segmentCount(0); ++i) {
            starts.push_back(laid.layout.segmentStart(0, i));
        }
        EXPECT_EQ(starts, c.starts) << c.name;
        // Shown together, the segments are the line.
        QString shown;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            shown += laid.layout.segment(0, i).text;
        }
        EXPECT_EQ(shown, whole(c.line)) << c.name;
    }
}

TEST(TextLayout, FarIntoALongLineLaysOutOnlyTheSegmentsThere) {
    Laid laid(std::string(1'000'000, 'x') + "\n" + "short");
    TextLayout& layout = laid.layout;
    const std::vector<std::size_t> columns = {0, 1, K - 1, K, K + 1, 500'000, 999'999, 1'000'000};
    for (std::size_t column : columns) {
        const std::size_t before = layout.layoutsMade();
        const double x = layout.xOf(0, column);
        EXPECT_EQ(layout.columnAt(0, 0, x + 0.1), column) << column;
        EXPECT_LE(layout.layoutsMade() - before, 2u) << column;
    }
    EXPECT_EQ(layout.nextColumn(0, K - 1), K);
    EXPECT_EQ(layout.previousColumn(0, K), K - 1);
    EXPECT_EQ(layout.nextColumn(0, 1'000'000), 1'000'000u);
    EXPECT_LT(layout.layoutsMade(), 20u);
}

TEST(TextLayout, EstimatedWidthsAreCorrectedWhenMeasured) {
    Laid laid(std::string(3 * K, 'W'));
    TextLayout& layout = laid.layout;
    layout.setFont(QFont(QStringLiteral("Sans"), 12));
    const double estimate = layout.lineWidth(0);
    EXPECT_DOUBLE_EQ(estimate, 3.0 * K * layout.averageCharWidth());
    const TextSegment& first = layout.segment(0, 0);
    const double measured = QFontMetricsF(layout.font()).horizontalAdvance(first.text);
    EXPECT_NEAR(layout.segmentX(0, 1), measured, 1.0);
    EXPECT_NEAR(layout.lineWidth(0), measured + 2.0 * K * layout.averageCharWidth(), 1.0);
}

TEST(TextLayout, TabsInALaterSegmentStopWhereTheWholeLineWouldPutThem) {
    const std::string line = std::string(K + 3, 'a') + "\tb\t\tc";
    Laid laid(line);
    TextLayout& layout = laid.layout;
    layout.segment(0, 0);  // measured, so the second segment starts where it will stay

    QTextLayout reference(whole(line), layout.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(layout.tabDistance());
    reference.setTextOption(option);
    reference.beginLayout();
    QTextLine row = reference.createLine();
    row.setLineWidth(1e7);
    reference.endLayout();
    for (std::size_t column : {K + 4, K + 5, K + 7, K + 8}) {
        EXPECT_NEAR(layout.xOf(0, column), row.cursorToX(static_cast<int>(column)), 0.5) << column;
    }
}

TEST(TextLayout, AnEditInALongLineKeepsWhatComesBeforeIt) {
    Laid laid(std::string(10 * K, 'a'));
    TextLayout& layout = laid.layout;
    layout.xOf(0, 10);
    layout.xOf(0, 6 * K + 10);
    const std::size_t before = layout.layoutsMade();
    laid.document.replace(6 * K + 5, 0, "ZZ", text::EditKind::Typing);
    layout.xOf(0, 10);
    EXPECT_EQ(layout.layoutsMade(), before) << "the first segment was laid out again";
    EXPECT_EQ(layout.charAt(0, 6 * K + 5), QLatin1Char('Z'));
    EXPECT_EQ(layout.charAt(0, 6 * K + 7), QLatin1Char('a'));
    EXPECT_EQ(layout.segment(0, layout.segmentCount(0) - 1).end, 10 * K + 2);
}

TEST(TextLayout, ChangesOfLinesMoveWhatIsHeldWithThem) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::size_t removed;
        std::string inserted;
    };
    const std::string start = "l0\r\nl1\rl2\nl3\r\nl4";
    const std::vector<Case> cases = {
        {"a line inserted before", 0, 0, "new\r\n"},
        {"a line removed", 4, 4, ""},
        {"two lines joined", 6, 1, ""},
        {"a lone cr becomes cr lf", 7, 0, "\n"},
        {"a line split", 9, 0, "\r\n"},
        {"everything replaced", 0, start.size(), "x\ny"},
    };
    for (const Case& c : cases) {
        Laid laid(start);
        for (std::size_t line = 0; line < laid.document.lineCount(); ++line) {
            laid.layout.segment(line, 0);
        }
        laid.document.replace(c.offset, c.removed, c.inserted);
        for (std::size_t line = 0; line < laid.document.lineCount(); ++line) {
            const std::string bytes =
                laid.document.slice(laid.document.lineStart(line), laid.document.lineEnd(line));
            EXPECT_EQ(laid.layout.segment(line, 0).text, whole(bytes))
                << c.name << ", line " << line;
        }
    }
}

TEST(TextLayout, WrappedLinesTakeRows) {
    Laid laid("one two three four five six seven eight nine ten\r\nshort");
    TextLayout& layout = laid.layout;
    layout.setWrapWidth(layout.averageCharWidth() * 12);
    EXPECT_GE(layout.rowCount(0), 4);
    EXPECT_EQ(layout.rowCount(1), 1);
    const int row = layout.rowOf(0, 20);
    EXPECT_GT(row, 0);
    EXPECT_LE(layout.rowStart(0, row), 20u);
    EXPECT_GE(layout.rowEnd(0, row), 20u);
    EXPECT_EQ(layout.columnAt(0, row, layout.xOf(0, 20) + 0.1), 20u);
}
