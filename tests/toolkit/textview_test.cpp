/*
 * Checks the text layout and the text view against text whose right answer is known or worked out
 * a second way. The first tests drive a TextLayout over a document whose listener passes each
 * change on; the rest send keys, mouse, drag, input method and accessibility calls to a TextView
 * in a shown window and read back the text, caret, selection and pixels. A probe gives the
 * counters and inner state that the public interface lacks. Two random tests edit at length and
 * compare what is held with a fresh layout, the document's own answers or a plain decoding.
 * Positions count UTF-16 units, with CR LF as one, while offsets count bytes.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "document_probe.h"
#include "random_run.h"
#include "text/document.h"
#include "textview_probe.h"
#include "toolkit/textlayout.h"
#include "toolkit/textview.h"
#include "typing.h"

using namespace toolkit;

namespace {

// Lengths in the layout tests are written in terms of the segment size, so that they fall on, just
// before and just after a segment boundary whatever that size is.
constexpr std::size_t K = TextLayout::kSegment;

// A document with a layout that follows its changes, as the view keeps one.
struct Laid {
    // Declared before the layout because members are built in this order and the layout is built
    // over the document.
    text::Document document;
    TextLayout layout{document};
    // The number of lines before the next change. The document can only tell the count after a
    // change, so the old one has to be remembered here.
    std::size_t lines = 1;

    // The listener is added once the first text is in, so loading is not reported to the layout as
    // an edit. It captures this, so a Laid must stay where it was built: a copy or a move would
    // leave the listener pointing at the old object.
    explicit Laid(std::string bytes) {
        document.setText(std::move(bytes));
        lines = document.lineCount();
        document.addListener([this](const text::Change& change) {
            // The layout is given the count from before the change; updating it first would make
            // an inserted or removed line look like no difference at all.
            layout.changed(change, lines);
            lines = document.lineCount();
        });
        layout.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
};

// The size is passed so that a NUL byte in the text does not end the string early.
QString whole(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

// ---- the layout of long lines

TEST(TextLayout, SegmentsStartOnCharacterBoundaries) {
    // Four bytes in UTF-8 but a surrogate pair in a QString, which a segment must not cut in two.
    const std::string emoji = "\xF0\x9F\x98\x80";  // two units
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::size_t> starts;
    };
    // With K - 1 letters the pair takes units K - 1 and K, so a cut at K would split it and the
    // second segment starts at K - 1 instead. With K - 2 letters the pair ends exactly at K and
    // the cut stays there. An empty line still has one segment, and a line of exactly K units has
    // no empty second one.
    const std::vector<Case> cases = {
        {"empty", "", {0}},
        {"one short", "abc", {0}},
        {"exactly one", std::string(K, 'a'), {0}},
        {"two and a bit", std::string(2 * K + 5, 'a'), {0, K, 2 * K}},
        {"pair across the boundary", std::string(K - 1, 'a') + emoji + "bc", {0, K - 1}},
        {"pair just before it", std::string(K - 2, 'a') + emoji + "bc", {0, K}},
    };
    for (const Case& c : cases) {
        // A second line follows so that the first ends in a break; the break must not count
        // towards its length, or the line of exactly K letters would gain a segment.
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

// Finding the x of a column and the column at an x must not measure everything to the left of it.
// The test counts layouts made around each pair of calls: two at most for one column, though a
// million letters come before the last.
TEST(TextLayout, FarIntoALongLineLaysOutOnlyTheSegmentsThere) {
    Laid laid(std::string(1'000'000, 'x') + "\n" + "short");
    TextLayout& layout = laid.layout;
    const std::vector<std::size_t> columns = {0, 1, K - 1, K, K + 1, 500'000, 999'999, 1'000'000};
    for (std::size_t column : columns) {
        const std::size_t before = TextViewProbe::layoutsMade(layout);
        const double x = layout.xOf(0, column);
        // The small step to the right keeps rounding from landing on the column before, and is far
        // less than half a letter, so the nearest column is still the one asked for.
        EXPECT_EQ(layout.columnAt(0, 0, x + 0.1), column) << column;
        EXPECT_LE(TextViewProbe::layoutsMade(layout) - before, 2u) << column;
    }
    EXPECT_EQ(layout.nextColumn(0, K - 1), K);
    EXPECT_EQ(layout.previousColumn(0, K), K - 1);
    // At the end of the line there is no next column, so the answer is the column itself and not
    // one on the next line.
    EXPECT_EQ(layout.nextColumn(0, 1'000'000), 1'000'000u);
    EXPECT_LT(TextViewProbe::layoutsMade(layout), 20u);
}

// A line nobody has laid out gets its width from the average character width, and W in a
// proportional font is wider than that. Laying out one segment has to correct both the start of
// the next segment and the guess for the ones still unmeasured.
TEST(TextLayout, EstimatedWidthsAreCorrectedWhenMeasured) {
    Laid laid(std::string(3 * K, 'W'));
    TextLayout& layout = laid.layout;
    layout.setFont(QFont(QStringLiteral("Sans"), 12));
    // Must be read before any segment is laid out, since the first measurement changes the answer.
    const double estimate = layout.lineWidth(0);
    EXPECT_DOUBLE_EQ(estimate, 3.0 * K * layout.averageCharWidth());
    const TextSegment& first = layout.segment(0, 0);
    const double measured = QFontMetricsF(layout.font()).horizontalAdvance(first.text);
    EXPECT_NEAR(layout.segmentX(0, 1), measured, 1.0);
    // The segments not yet measured are estimated as wide as the measured one.
    EXPECT_NEAR(layout.lineWidth(0), 3.0 * measured, 1.0);
}

// A tab's stop depends on the distance from the start of the line, so a segment laid out as if it
// began at zero would put its tabs in the wrong place. The expected places come from one
// QTextLayout over the whole line, with the same font and tab distance.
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
    // Wide enough that the whole line fits in one row, so cursorToX measures from the line's
    // start.
    row.setLineWidth(1e7);
    reference.endLayout();
    // The first tab is at K + 3, b at K + 4, two tabs follow and c is at K + 7. The columns
    // checked are therefore the place after one tab, after b, after the two tabs together, and the
    // end of the line.
    for (std::size_t column : {K + 4, K + 5, K + 7, K + 8}) {
        EXPECT_NEAR(layout.xOf(0, column), row.cursorToX(static_cast<int>(column)), 0.5) << column;
    }
}

// Two places are laid out, one at the start and one in the segment that begins at 6 * K, and the
// edit falls in the second. Asking again for the first must make no new layout, while the text
// from the edit on must be the new text.
TEST(TextLayout, AnEditInALongLineKeepsWhatComesBeforeIt) {
    Laid laid(std::string(10 * K, 'a'));
    TextLayout& layout = laid.layout;
    layout.xOf(0, 10);
    layout.xOf(0, 6 * K + 10);
    const std::size_t before = TextViewProbe::layoutsMade(layout);
    // The line is all ASCII, so the byte offset given to the document equals the column asked of
    // the layout.
    laid.document.replace(6 * K + 5, 0, "ZZ", text::EditKind::Typing);
    layout.xOf(0, 10);
    EXPECT_EQ(TextViewProbe::layoutsMade(layout), before) << "the first segment was laid out again";
    EXPECT_EQ(layout.charAt(0, 6 * K + 5), QLatin1Char('Z'));
    // The two inserted letters take columns 6 * K + 5 and 6 * K + 6, so the old text goes on at 6
    // * K + 7 and the line ends two units later than before.
    EXPECT_EQ(layout.charAt(0, 6 * K + 7), QLatin1Char('a'));
    EXPECT_EQ(layout.segment(0, layout.segmentCount(0) - 1).end, 10 * K + 2);
}

// Segments are held by line, so an edit that adds or removes breaks must shift the ones after it.
// If it did not, a line would show the text its number had before the edit.
TEST(TextLayout, ChangesOfLinesMoveWhatIsHeldWithThem) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::size_t removed;
        std::string inserted;
    };
    const std::string start = "l0\r\nl1\rl2\nl3\r\nl4";
    // The start has l0 at byte 0, l1 at 4, a lone CR at 6, l2 at 7 and a lone LF at 9. Removing
    // four bytes at 4 takes "l1", its CR and the l of l2. An LF put in at 7 joins the CR before
    // it, so the number of lines stays the same; a CR LF put in at 9 stands before the old LF and
    // leaves an empty line between.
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
        // Each line is laid out before the edit so that there is something held that could go
        // stale; without this the layout would simply build the right text afterwards.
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

// The first line has 48 characters and the width is that of about 12, so it needs at least four
// rows. Column 20 lies in "five", beyond what the first row can hold, and must lie within the
// bounds of the row that claims it. An x is measured within a row, so columnAt needs the row as
// well to find the way back.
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

// What the layout holds after random edits, through either way the layout
// hears of them (the view tells it what it knows of the change), agrees with
// a layout made fresh over the same text: lengths, segments, widths, rows and
// the widest line, with breaks made and joined, CR LF pairs parted and
// joined, in long lines and short, wrapped and not.
TEST(TextLayout, WhatIsHeldAfterEditsIsWhatAFreshLayoutFinds) {
    const RandomRun run = randomRun(2024, 250);
    ASSERT_EQ(run.error, "");
    SCOPED_TRACE(run.describe());
    // The empty piece makes an edit a plain removal. A CR or LF on its own can complete or part a
    // pair with its neighbour, the two-byte letter makes bytes and units differ, and the last
    // piece is long enough to add a segment by itself.
    const std::vector<std::string> pieces = {
        "", "a", "bc", "\r", "\n", "\r\n", "x\ny", "\xC3\xA9", std::string(K + 7, 'w')};
    for (const bool wrap : {false, true}) {
        for (const bool told : {false, true}) {
            SCOPED_TRACE(std::string(wrap ? "wrapped" : "unwrapped") + (told ? ", told" : ""));
            // Seeded again for each of the four ways. No draw depends on wrapping or on how the
            // layout is told, so all four see the same start text and the same edits, and a
            // failure in one can be compared with the others.
            std::mt19937 random(run.seed);
            std::string start;
            for (int line = 0; line < 24; ++line) {
                // About one line in five may run to nearly three segments; the others stay under
                // 60 letters.
                const std::size_t length = random() % 5 == 0 ? random() % (3 * K) : random() % 60;
                start += std::string(length, static_cast<char>('a' + line % 26));
                start += std::vector<const char*>{"\n", "\r\n", "\r"}[random() % 3];
            }
            text::Document document;
            document.setText(std::move(start));
            const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            TextLayout layout(document);
            layout.setFont(font);
            std::size_t lines = document.lineCount();
            document.addListener([&](const text::Change& change) {
                if (!told) {
                    layout.changed(change, lines);
                } else {
                    TextLayout::Edited edited;
                    edited.first = change.line;
                    edited.last = change.line + change.breaksInserted;
                    // Both counts are unsigned, so they are made signed before subtracting; a
                    // removal gives a negative growth.
                    edited.grown = static_cast<std::ptrdiff_t>(change.charsInserted) -
                                   static_cast<std::ptrdiff_t>(change.charsRemoved);
                    edited.column =
                        change.character - document.charOf(document.lineStart(change.line));
                    layout.changed(change, lines, edited);
                }
                lines = document.lineCount();
            });
            const double width = layout.averageCharWidth() * 50;
            layout.setWrapWidth(wrap ? width : 0);
            // Moves an offset forward past UTF-8 continuation bytes, those of the form 10xxxxxx,
            // so that an edit never cuts a character in half. An offset on the second byte of the
            // two-byte letter moves to just after it. A CR LF pair is not protected, since parting
            // one is among the things tested.
            auto boundary = [&](std::size_t offset) {
                while (offset < document.size() &&
                       (static_cast<unsigned char>(document.byteAt(offset)) & 0xC0) == 0x80) {
                    ++offset;
                }
                return offset;
            };
            for (int step = 0; step < run.steps; ++step) {
                // Some lines laid out, as a paint or a caret would.
                for (int i = 0; i < 4; ++i) {
                    const std::size_t line = random() % document.lineCount();
                    layout.segment(line, random() % layout.segmentCount(line));
                }
                const std::size_t at = boundary(random() % (document.size() + 1));
                // One edit in eight may remove up to nearly two segments, the others three bytes
                // or so. The end is never before the start: the start is already on a boundary,
                // and moving a later offset forward keeps it later.
                const std::size_t to = boundary(std::min(
                    document.size(), at + (random() % 8 == 0 ? random() % (2 * K) : random() % 4)));
                document.replace(at, to - at, pieces[random() % pieces.size()]);
                // Compared only every tenth step, so that what is held has to survive several
                // edits in a row before the comparison lays out every line and renews it.
                if (step % 10 != 9) {
                    continue;
                }
                TextLayout fresh(document);
                fresh.setFont(font);
                fresh.setWrapWidth(wrap ? width : 0);
                ASSERT_EQ(document.lineCount(), lines);
                for (std::size_t line = 0; line < document.lineCount(); ++line) {
                    ASSERT_EQ(layout.lineLength(line),
                              text::DocumentProbe::lineLength(document, line))
                        << "step " << step << ", line " << line;
                    ASSERT_EQ(layout.segmentCount(line), fresh.segmentCount(line))
                        << "step " << step << ", line " << line;
                    // This loop has to come before the widths are compared. It lays out every
                    // segment in both layouts, and until then either width could still be partly
                    // an estimate, which depends on what happened to be measured.
                    for (std::size_t i = 0; i < fresh.segmentCount(line); ++i) {
                        ASSERT_EQ(layout.segment(line, i).text, fresh.segment(line, i).text)
                            << "step " << step << ", line " << line << ", segment " << i;
                        ASSERT_EQ(layout.segmentStart(line, i), fresh.segmentStart(line, i));
                    }
                    ASSERT_NEAR(layout.lineWidth(line), fresh.lineWidth(line), 0.5)
                        << "step " << step << ", line " << line;
                    ASSERT_EQ(layout.rowCount(line), fresh.rowCount(line))
                        << "step " << step << ", line " << line;
                }
                // Every line is measured in both now: a width kept for a line
                // that shrank or went would show here.
                ASSERT_NEAR(layout.widestLine(), fresh.widestLine(), 0.5) << "step " << step;
            }
        }
    }
}

// ---- the view

namespace {

// A view in a shown window, focused, in a fixed-pitch font.
class ViewTest : public ::testing::Test {
protected:
    // The view is a child of the window, so the window deletes it with the fixture. A test that
    // wants another class of view deletes this one and calls make again.
    void SetUp() override { make(new TextView(&window)); }

    void make(TextView* created) {
        view = created;
        // Kept across calls to make, so a test that swaps its view does not pile up line edits.
        if (!sibling) {
            sibling = new QLineEdit(&window);  // something Tab could move the focus to
            sibling->setGeometry(0, 200, 100, 20);
        }
        view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view->setGeometry(0, 0, 400, 200);
        view->show();  // a view made after the window was shown starts hidden
        window.resize(400, 220);
        window.show();
        window.activateWindow();
        view->setFocus();
        // Lets the events for showing, resizing and focus arrive before a test starts sending its
        // own.
        QApplication::processEvents();
    }

    // Keys go to the view itself, while mouse and drag events go to its viewport, which is where a
    // scroll area receives them.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view, k, modifiers);
    }
    void type(const QString& text) { support::typeText(view, text); }
    // Where a position is on screen, in the viewport.
    QPoint pointOf(std::size_t position) {
        // Puts the caret at the position, reads its rectangle and then restores the anchor and
        // caret. The restoring matters: tests call this between a press and a move, where a lost
        // anchor would change the selection being dragged. The y is the middle of the row, so that
        // the point is well inside it.
        const std::size_t anchor = TextViewProbe::anchor(*view);
        const std::size_t caret = view->caretPosition();
        view->setCaretPosition(position);
        const QRect rect = view->caretRect();
        view->setSelection(anchor, caret);
        return QPoint(rect.left(), rect.center().y());
    }
    QWidget* port() { return view->viewport(); }

    QWidget window;
    TextView* view = nullptr;
    QLineEdit* sibling = nullptr;
};

// An anchor equal to the caret means no selection. The anchor stays put while Shift extends, and
// it may lie after the caret, as in a selection made backwards.
struct Move {
    const char* name;
    std::size_t anchor, caret;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::size_t wantAnchor, wantCaret;
};

}  // namespace

// A break counts as one position, so moving right from 7 gives 8 although two bytes are passed.
// Down from 17 is column 9 of the second line; the last line has only four letters, so the caret
// stops at its end, 23. A word move goes to the start of the next word, but halts at the end of
// the line before it crosses the break.
TEST_F(ViewTest, KeysMoveTheCaretAndShiftSelects) {
    // Lines start at 0, 8 and 19; the text ends at 23.
    const std::string text = "one two\r\nthree four\nfive";
    using Qt::Key;
    const auto none = Qt::NoModifier;
    const auto shift = Qt::ShiftModifier;
    const auto ctrl = Qt::ControlModifier;
    const std::vector<Move> moves = {
        {"right", 0, 0, Qt::Key_Right, none, 1, 1},
        {"left", 1, 1, Qt::Key_Left, none, 0, 0},
        {"right over a line end", 7, 7, Qt::Key_Right, none, 8, 8},
        {"left over a line end", 8, 8, Qt::Key_Left, none, 7, 7},
        {"left at the start", 0, 0, Qt::Key_Left, none, 0, 0},
        {"right at the end", 23, 23, Qt::Key_Right, none, 23, 23},
        {"shift right", 0, 0, Qt::Key_Right, shift, 0, 1},
        {"shift left extends", 5, 3, Qt::Key_Left, shift, 5, 2},
        {"right collapses a selection", 1, 5, Qt::Key_Right, none, 5, 5},
        {"left collapses a selection", 1, 5, Qt::Key_Left, none, 1, 1},
        {"word right", 0, 0, Qt::Key_Right, ctrl, 4, 4},
        {"word right to the line end", 4, 4, Qt::Key_Right, ctrl, 7, 7},
        {"word right over the break", 7, 7, Qt::Key_Right, ctrl, 8, 8},
        {"word left", 7, 7, Qt::Key_Left, ctrl, 4, 4},
        {"word left from a space", 14, 14, Qt::Key_Left, ctrl, 8, 8},
        {"shift word right", 0, 0, Qt::Key_Right, ctrl | shift, 0, 4},
        {"down keeps the column", 2, 2, Qt::Key_Down, none, 10, 10},
        {"down to a shorter line", 17, 17, Qt::Key_Down, none, 23, 23},
        {"up", 10, 10, Qt::Key_Up, none, 2, 2},
        {"up on the first line stays", 2, 2, Qt::Key_Up, none, 2, 2},
        {"down on the last line stays", 20, 20, Qt::Key_Down, none, 20, 20},
        {"shift down", 2, 2, Qt::Key_Down, shift, 2, 10},
        {"home", 12, 12, Qt::Key_Home, none, 8, 8},
        {"end", 8, 8, Qt::Key_End, none, 18, 18},
        {"shift end", 9, 9, Qt::Key_End, shift, 9, 18},
        {"shift home", 12, 12, Qt::Key_Home, shift, 12, 8},
        {"document start", 12, 12, Qt::Key_Home, ctrl, 0, 0},
        {"document end", 3, 3, Qt::Key_End, ctrl, 23, 23},
        {"shift document end", 3, 3, Qt::Key_End, ctrl | shift, 3, 23},
    };
    for (const Move& m : moves) {
        // The text is set again for each move so that a column remembered from an earlier Up or
        // Down cannot carry over.
        view->setText(text);
        view->setSelection(m.anchor, m.caret);
        key(m.key, m.modifiers);
        EXPECT_EQ(TextViewProbe::anchor(*view), m.wantAnchor) << m.name;
        EXPECT_EQ(view->caretPosition(), m.wantCaret) << m.name;
    }
    EXPECT_EQ(view->document().text(), text) << "moves changed the text";
}

// Positions count the surrogate pair as two and a CR LF as one. Backspace at 3 in an a followed by
// a pair takes both halves and leaves the caret at 1; at 2 in "a\r\nb" it takes both bytes of the
// break. Return adds one to the caret although it writes two bytes. The letter typed over a
// selection starts from one made backwards, anchor 2 and caret 1.
TEST_F(ViewTest, KeysThatEdit) {
    struct Edit {
        const char* name;
        std::string text;
        std::size_t anchor, caret;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string want;
        std::size_t wantCaret;
    };
    const auto none = Qt::NoModifier;
    const auto ctrl = Qt::ControlModifier;
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::vector<Edit> edits = {
        {"backspace", "abc", 2, 2, Qt::Key_Backspace, none, "ac", 1},
        {"backspace at the start", "abc", 0, 0, Qt::Key_Backspace, none, "abc", 0},
        {"backspace joins lines", "a\r\nb", 2, 2, Qt::Key_Backspace, none, "ab", 1},
        {"backspace after a pair", "a" + emoji, 3, 3, Qt::Key_Backspace, none, "a", 1},
        {"backspace takes a selection", "abcd", 1, 3, Qt::Key_Backspace, none, "ad", 1},
        {"delete", "abc", 0, 0, Qt::Key_Delete, none, "bc", 0},
        {"delete a line end", "a\r\nb", 1, 1, Qt::Key_Delete, none, "ab", 1},
        {"delete a lone lf", "a\nb", 1, 1, Qt::Key_Delete, none, "ab", 1},
        {"delete before a pair", emoji + "b", 0, 0, Qt::Key_Delete, none, "b", 0},
        {"delete at the end", "ab", 2, 2, Qt::Key_Delete, none, "ab", 2},
        {"ctrl backspace", "one two", 7, 7, Qt::Key_Backspace, ctrl, "one ", 4},
        {"ctrl delete", "one two", 0, 0, Qt::Key_Delete, ctrl, "two", 0},
        {"return", "ab", 1, 1, Qt::Key_Return, none, "a\r\nb", 2},
        {"enter", "ab", 1, 1, Qt::Key_Enter, Qt::KeypadModifier, "a\r\nb", 2},
        {"shift return", "ab", 1, 1, Qt::Key_Return, Qt::ShiftModifier, "a\r\nb", 2},
        {"return over a selection", "abc", 1, 2, Qt::Key_Return, none, "a\r\nc", 2},
        {"tab", "ab", 1, 1, Qt::Key_Tab, none, "a\tb", 2},
        {"a letter over a selection", "abc", 2, 1, Qt::Key_X, none, "axc", 2},
        {"ctrl with a letter types nothing", "ab", 1, 1, Qt::Key_Q, ctrl, "ab", 1},
    };
    for (const Edit& e : edits) {
        view->setText(e.text);
        view->setSelection(e.anchor, e.caret);
        key(e.key, e.modifiers);
        EXPECT_EQ(view->document().text(), e.want) << e.name;
        EXPECT_EQ(view->caretPosition(), e.wantCaret) << e.name;
        EXPECT_FALSE(view->hasSelection()) << e.name;
        // Above all for Tab, which would otherwise move the focus to the line edit beside the
        // view.
        EXPECT_TRUE(view->hasFocus()) << e.name;
    }
}

// The byte E9 at the end of a text is not valid UTF-8, so that text is taken as Windows-1252 and
// typed characters go in as that set's single bytes: the euro sign becomes 80, not the three bytes
// it has in UTF-8.
TEST_F(ViewTest, TypedTextIsWrittenInTheDocumentsEncoding) {
    struct Case {
        const char* name;
        std::string text;
        QString typed;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"utf-8", "caf", QStringLiteral("é€"), "caf\xC3\xA9\xE2\x82\xAC"},
        {"windows-1252", "caf\xE9", QStringLiteral("é€"), "caf\xE9\xE9\x80"},
        // Nothing the set cannot hold goes in unless the owner says how.
        {"outside windows-1252", "caf\xE9", QStringLiteral("日"), "caf\xE9"},
    };
    for (const Case& c : cases) {
        view->setText(c.text);
        // Four is the end of the texts with an accented letter but past the end of plain "caf",
        // where the typed text is still expected to follow the last letter.
        view->setCaretPosition(4);
        type(c.typed);
        EXPECT_EQ(view->document().text(), c.want) << c.name;
    }
}

// Letters typed in a row are undone together. The first undo takes all of "two " and returns the
// caret to 0, where it was typed; the second takes " one". Redo puts the caret after the text it
// restores, at 9, and works through both Ctrl+Shift+Z and Ctrl+Y.
TEST_F(ViewTest, UndoAndRedoGoThroughTheHistory) {
    view->setText("start");
    view->setCaretPosition(5);
    type(QStringLiteral(" one"));
    key(Qt::Key_Home);  // a move ends the run
    type(QStringLiteral("two "));
    EXPECT_EQ(view->document().text(), "two start one");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->document().text(), "start one");
    EXPECT_EQ(view->caretPosition(), 0u);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->document().text(), "start");
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->document().text(), "start one");
    EXPECT_EQ(view->caretPosition(), 9u);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(view->document().text(), "two start one");
}

TEST_F(ViewTest, ChangesAreSignalledAsTheyHappen) {
    view->setText("ab");
    std::vector<text::Change> seen;
    // Connected after the text is set, so that only the edits are counted. Inside the handler the
    // size is 3 after the typed letter and 2 after the undo, which is how the test tells that the
    // document was changed before the signal went out.
    QObject::connect(view, &TextView::changed, [&](const text::Change& c) {
        // Synchronous: the document already holds the change.
        EXPECT_EQ(view->document().size(), seen.empty() ? 3u : 2u);
        seen.push_back(c);
    });
    view->setCaretPosition(1);
    type(QStringLiteral("x"));
    key(Qt::Key_Left);
    // Still one after the Left key: moving the caret is no change.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (text::Change{1, 0, 1}));
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(seen.size(), 2u);
}

// Qt offers a key that matches a shortcut to the focused widget first, as a ShortcutOverride
// event; if the widget accepts it, the key comes as an ordinary press and no shortcut fires. This
// view ignores the offer for Ctrl+Z and returns without asking the base class, which would accept
// it.
class OwnedUndo : public TextView {
public:
    explicit OwnedUndo(QWidget* parent) : TextView(parent) {}

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->keyCombination() ==
                QKeyCombination(Qt::ControlModifier, Qt::Key_Z)) {
            event->ignore();  // the window's shortcut gets the key
            return true;
        }
        return TextView::event(event);
    }
};

// The same window shortcut is tried with both kinds of view. The plain view undoes "ab" to "a" and
// the action stays silent; the view that gives the key away keeps "ab" and the action fires once.
// The action belongs to the window, so it outlives the view that is swapped.
TEST_F(ViewTest, TheViewTakesItsKeysUnlessTheOwnerGivesThemAway) {
    int triggered = 0;
    auto* action = new QAction(&window);
    action->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Z));
    window.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });

    view->setText("a");
    view->setCaretPosition(1);
    type(QStringLiteral("b"));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->document().text(), "a");
    EXPECT_EQ(triggered, 0);

    // Alt with a letter is a menu's access key, not text.
    int opened = 0;
    auto* menuKey = new QAction(&window);
    menuKey->setShortcut(QKeySequence(Qt::AltModifier | Qt::Key_F));
    window.addAction(menuKey);
    QObject::connect(menuKey, &QAction::triggered, [&] { ++opened; });
    key(Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(view->document().text(), "a");

    delete view;
    make(new OwnedUndo(&window));
    view->setText("a");
    view->setCaretPosition(1);
    type(QStringLiteral("b"));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->document().text(), "ab");
    EXPECT_EQ(triggered, 1);
}

// The text has 200 numbered lines and an empty one after the last break, so 201 in all. A page
// moves the caret one line less than is shown, which leaves a line in common. At the end the first
// visible line is 201 - page: with 10 lines shown that is 191, and 191 to 200 fill the view.
TEST_F(ViewTest, PagesMoveTheCaretAndTheViewTogether) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    view->setText(text);
    const auto page = static_cast<std::size_t>(view->verticalScrollBar()->pageStep());
    ASSERT_GT(page, 2u);
    key(Qt::Key_PageDown);
    const std::size_t line =
        view->document().lineOf(view->document().offsetOfChar(view->caretPosition()));
    EXPECT_EQ(line, page - 1);
    EXPECT_GT(TextViewProbe::firstVisibleLine(*view), 0);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->caretPosition(), view->document().charCount());
    EXPECT_EQ(static_cast<std::size_t>(TextViewProbe::firstVisibleLine(*view)), 200 - page + 1);
    key(Qt::Key_PageUp);
    EXPECT_LT(view->caretPosition(), view->document().charCount());
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(TextViewProbe::firstVisibleLine(*view), 0);
}

// Counts the layouts made by a run of ordinary actions at both ends of the line, each followed by
// a real paint. Repainting at once keeps several actions from being merged into one paint, which
// would hide some of the work.
TEST_F(ViewTest, ALongLineIsNeverLaidOutWhole) {
    const std::size_t length = 1'000'000;
    view->setText(std::string(length, 'x') + "\r\nend");
    QApplication::processEvents();
    const TextLayout& layout = TextViewProbe::layout(*view);
    auto made = [&] { return TextViewProbe::layoutsMade(layout); };
    const std::size_t start = made();
    key(Qt::Key_End);
    EXPECT_EQ(view->caretPosition(), length);
    view->viewport()->repaint();
    EXPECT_GT(view->horizontalScrollBar()->value(), 0);
    type(QStringLiteral("y"));
    view->viewport()->repaint();
    key(Qt::Key_Home);
    view->viewport()->repaint();
    // A hundred pixels from the left edge after Home, so the caret must land on one of the first
    // hundred letters; a larger position would mean that the view was still scrolled to the far
    // end.
    QTest::mouseClick(port(), Qt::LeftButton, {}, QPoint(100, pointOf(0).y()));
    EXPECT_GT(view->caretPosition(), 0u);
    EXPECT_LT(view->caretPosition(), 100u);
    EXPECT_LT(made() - start, 30u) << "a line of " << length / TextLayout::kSegment << " segments";
    // The range comes from widths that are largely estimated and is less than the line by about
    // what the viewport shows, so a tenth is allowed for.
    EXPECT_GE(view->horizontalScrollBar()->maximum(),
              static_cast<int>(length * layout.averageCharWidth() * 0.9));
}

// The second line starts at 17, so the drag from 2 to 20 crosses the break and ends three letters
// into it.
TEST_F(ViewTest, MouseClicksDragsAndMultipleClicks) {
    view->setText("alpha beta gamma\r\nsecond line here");
    QTest::mouseClick(port(), Qt::LeftButton, {}, pointOf(8));
    EXPECT_EQ(view->caretPosition(), 8u);
    EXPECT_FALSE(view->hasSelection());

    QTest::mouseClick(port(), Qt::LeftButton, Qt::ShiftModifier, pointOf(14));
    EXPECT_EQ(TextViewProbe::anchor(*view), 8u);
    EXPECT_EQ(view->caretPosition(), 14u);

    QTest::mousePress(port(), Qt::LeftButton, {}, pointOf(2));
    QTest::mouseMove(port(), pointOf(20));
    QTest::mouseRelease(port(), Qt::LeftButton, {}, pointOf(20));
    EXPECT_EQ(TextViewProbe::anchor(*view), 2u);
    EXPECT_EQ(view->caretPosition(), 20u);

    // A click elsewhere first, so that the presses before it are not counted into the double click
    // that follows.
    QTest::mouseClick(port(), Qt::LeftButton, {}, pointOf(30));
    QTest::mouseDClick(port(), Qt::LeftButton, {}, pointOf(8));
    EXPECT_EQ(TextViewProbe::selectedText(*view), QStringLiteral("beta"));
    QTest::mouseClick(port(), Qt::LeftButton, {}, pointOf(8));  // the third click
    // The third click takes the whole line with its break, given as a single LF although the
    // document holds CR LF.
    EXPECT_EQ(TextViewProbe::selectedText(*view), QStringLiteral("alpha beta gamma\n"));
}

TEST_F(ViewTest, DraggingPastTheEdgeScrollsAndSelects) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "row\r\n";
    }
    view->setText(text);
    QTest::mousePress(port(), Qt::LeftButton, {}, pointOf(1));
    // One move to a point 30 pixels below the viewport, with the button held and no further
    // events. The scrolling during the wait has to come from the view itself.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, port()->height() + 30),
                     port()->mapToGlobal(QPointF(20, 230)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(port(), &move);
    QTest::qWait(400);
    QTest::mouseRelease(port(), Qt::LeftButton, {}, QPoint(20, port()->height() - 5));
    EXPECT_GT(view->verticalScrollBar()->value(), 2);
    EXPECT_EQ(TextViewProbe::anchor(*view), 1u);
    EXPECT_GT(view->caretPosition(),
              5u * (port()->height() / TextViewProbe::layout(*view).lineHeight() + 2));
}

TEST_F(ViewTest, TheWheelAndTheScrollBarsScroll) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += std::string(300, 'w') + "\r\n";
    }
    view->setText(text);
    // An angle of 120 is one notch of an ordinary wheel, and negative is towards the user, so the
    // text moves down by the number of lines the application has set for a notch.
    QWheelEvent wheel(QPointF(50, 50), port()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(port(), &wheel);
    EXPECT_EQ(TextViewProbe::firstVisibleLine(*view), QApplication::wheelScrollLines());

    view->verticalScrollBar()->setValue(40);
    EXPECT_EQ(TextViewProbe::firstVisibleLine(*view), 40);
    QTest::mouseClick(port(), Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(view->document().lineOf(view->document().offsetOfChar(view->caretPosition())), 40u);

    ASSERT_GT(view->horizontalScrollBar()->maximum(), 0);
    const std::size_t before = view->caretPosition();
    // The vertical bar counts lines but this one counts pixels. Scrolled by 600, the same click
    // falls more than 50 letters further along as long as a letter is narrower than 12 pixels.
    view->horizontalScrollBar()->setValue(600);
    QTest::mouseClick(port(), Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_GT(view->caretPosition(), before + 50);
}

// The flash time belongs to the whole application, so it is saved and put back. It covers a full
// cycle of on and off; at 100 ms the waits below span several. The focus is dropped and taken
// again after the change, so that blinking starts with the new time in force.
TEST_F(ViewTest, TheCaretBlinksInItsOwnRectangleAndOnlyWithFocus) {
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(100);
    view->setText("blink");
    view->setCaretPosition(2);
    view->clearFocus();
    view->setFocus();
    QApplication::processEvents();

    // Records the rectangle of each paint and returns false, so that the viewport still paints as
    // usual.
    struct PaintSpy : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                rects.push_back(static_cast<QPaintEvent*>(event)->rect());
            }
            return false;
        }
    } spy;
    port()->installEventFilter(&spy);
    QTest::qWait(300);
    ASSERT_GE(spy.rects.size(), 2u);
    for (const QRect& rect : spy.rects) {
        // A blink may repaint the caret's own rectangle and nothing outside it; repainting the
        // whole view twice a cycle would show here as a larger rectangle.
        EXPECT_TRUE(view->caretRect().contains(rect)) << rect.width() << "x" << rect.height();
    }
    QImage on, off;
    // Grabs the view every 25 ms, for half a second at most, until it has one picture with the
    // caret and one without. Grabbing paints too, so the record is cleared before the part that
    // expects no paints.
    for (int i = 0; i < 20 && (on.isNull() || off.isNull()); ++i) {
        (view->caretShown() ? on : off) = port()->grab().toImage();
        QTest::qWait(25);
    }
    EXPECT_NE(on, off);

    view->clearFocus();
    QApplication::processEvents();
    spy.rects.clear();
    QTest::qWait(250);
    EXPECT_TRUE(spy.rects.empty()) << "painted without focus";
    EXPECT_FALSE(view->caretShown());
    port()->removeEventFilter(&spy);
    QApplication::setCursorFlashTime(flash);
}

// The colours are pure and distinct, so pixels of exactly one colour show what was painted with
// it. Smoothed edges of letters blend with the background and are not counted, which is why the
// bounds for text are low. Active and inactive text get the same red, so the result does not
// depend on whether the window is active.
TEST_F(ViewTest, PaintsInThePalettesColoursAndGreysWhenDisabled) {
    QPalette colours = view->palette();
    colours.setColor(QPalette::Base, QColor(0, 0, 255));
    colours.setColor(QPalette::Active, QPalette::Text, QColor(255, 0, 0));
    colours.setColor(QPalette::Inactive, QPalette::Text, QColor(255, 0, 0));
    colours.setColor(QPalette::Disabled, QPalette::Text, QColor(0, 255, 0));
    colours.setColor(QPalette::Highlight, QColor(255, 255, 0));
    view->setPalette(colours);
    view->setText("MMMM MMMM\r\nMMMM");
    auto count = [&](QColor colour) {
        const QImage image = port()->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += image.pixelColor(x, y) == colour;
            }
        }
        return n;
    };
    EXPECT_GT(count(QColor(0, 0, 255)), 1000);
    EXPECT_GT(count(QColor(255, 0, 0)), 20);
    EXPECT_EQ(count(QColor(255, 255, 0)), 0);
    view->setSelection(0, 4);
    EXPECT_GT(count(QColor(255, 255, 0)), 20);

    view->setEnabled(false);
    EXPECT_EQ(count(QColor(255, 0, 0)), 0);
    EXPECT_GT(count(QColor(0, 255, 0)), 20);
    EXPECT_FALSE(view->caretShown());
    view->setCaretPosition(0);
    type(QStringLiteral("x"));
    // A Delete press sent straight to the view. The caret is at 0, so there is a letter that it
    // would remove if a disabled view took keys.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(view, &backspace);
    EXPECT_EQ(view->document().text(), "MMMM MMMM\r\nMMMM");
}

TEST_F(ViewTest, TabsStopAsInQtsTextWidgetsAndTheFontIsTheViews) {
    EXPECT_DOUBLE_EQ(view->tabDistance(), QPlainTextEdit().tabStopDistance());
    view->setText("\tx");
    view->setCaretPosition(1);
    // From the start of the line to the place after one tab, which must be exactly one tab
    // distance. Since pointOf puts the caret back, it does not matter which side of the
    // subtraction runs first.
    const int tabbed = view->caretRect().left() - pointOf(0).x();
    EXPECT_EQ(tabbed, static_cast<int>(view->tabDistance()));

    QFont font = view->font();
    font.setPointSize(font.pointSize() * 3);
    font.setBold(true);
    font.setItalic(true);
    const int height = view->caretRect().height();
    view->setFont(font);
    EXPECT_TRUE(TextViewProbe::layout(*view).font().bold());
    EXPECT_TRUE(TextViewProbe::layout(*view).font().italic());
    EXPECT_GT(view->caretRect().height(), 2 * height);
}

// The first line has 270 characters, far more than 400 pixels hold, so Down must go to its next
// row and not to "last".
TEST_F(ViewTest, WrappingKeepsLinesWithinTheWidth) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "word" + std::to_string(i) + " ";
    }
    view->setText(text + "\r\nlast");
    view->setWrapping(true);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    view->setCaretPosition(0);
    key(Qt::Key_Down);
    EXPECT_GT(view->caretPosition(), 0u);
    EXPECT_LT(view->caretPosition(), text.size()) << "moved off the wrapped line";
    const QRect caret = view->caretRect();
    // The helper gives the middle of the first row, so a top edge below that can only belong to a
    // later row.
    EXPECT_GT(caret.top(), pointOf(0).y());
    EXPECT_LT(caret.right(), port()->width());
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->caretPosition(), view->document().charCount());
    EXPECT_LT(view->caretRect().bottom(), port()->height());
}

// ---- the clipboard, the context menu, drag and drop

TEST_F(ViewTest, CopyCutAndPasteUseLfOnTheClipboardAndCrLfInTheText) {
    QClipboard* clipboard = QApplication::clipboard();
    view->setText("a\r\nb\rc\nd");
    view->selectAll();
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("a\nb\nc\nd"));
    EXPECT_EQ(view->document().text(), "a\r\nb\rc\nd");

    // Positions 2 to 5 are b, the lone CR, c and nothing more, leaving the CR LF before them and
    // the lone LF after. The clipboard gets the CR as LF.
    view->setSelection(2, 5);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("b\nc"));
    EXPECT_EQ(view->document().text(), "a\r\n\nd");

    clipboard->setText(QStringLiteral("x\ny\r\nz\rw"));
    view->setCaretPosition(0);
    key(Qt::Key_V, Qt::ControlModifier);
    // LF, CR LF and CR in the pasted text all become CR LF, while the breaks already in the
    // document stay as they were.
    EXPECT_EQ(view->document().text(), "x\r\ny\r\nz\r\nwa\r\n\nd");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->document().text(), "a\r\n\nd") << "a paste is one step";
}

TEST_F(ViewTest, TheContextMenuOffersWhatCanBeDone) {
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    view->setText("some text");
    auto enabled = [&] {
        // The caller owns the menu it gets, so it is held in a unique_ptr and freed with its
        // actions once the states are read.
        std::unique_ptr<QMenu> menu(view->createStandardContextMenu());
        std::map<std::string, bool> states;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                // The label up to a tab is the key; what follows a tab in an action's text is the
                // shortcut shown beside it. The map sorts by label, so the order of the menu is
                // not tested.
                states[action->text().section(QLatin1Char('\t'), 0, 0).toStdString()] =
                    action->isEnabled();
            }
        }
        return states;
    };
    using States = std::map<std::string, bool>;
    EXPECT_EQ(enabled(), (States{{"&Undo", false},
                                 {"&Redo", false},
                                 {"Cu&t", false},
                                 {"&Copy", false},
                                 {"&Paste", true},
                                 {"Delete", false},
                                 {"Select All", true}}));
    view->setCaretPosition(9);
    type(QStringLiteral("x"));
    view->setSelection(0, 4);
    EXPECT_EQ(enabled(), (States{{"&Undo", true},
                                 {"&Redo", false},
                                 {"Cu&t", true},
                                 {"&Copy", true},
                                 {"&Paste", true},
                                 {"Delete", true},
                                 {"Select All", true}}));

    // Actions are looked up by object name. A new menu is made after each one is triggered,
    // because the states of its actions are set when it is created and would not follow the edit.
    std::unique_ptr<QMenu> menu(view->createStandardContextMenu());
    menu->findChild<QAction*>(QStringLiteral("edit-delete"))->trigger();
    EXPECT_EQ(view->document().text(), " textx");
    menu.reset(view->createStandardContextMenu());
    menu->findChild<QAction*>(QStringLiteral("edit-undo"))->trigger();
    EXPECT_EQ(view->document().text(), "some textx");
    menu.reset(view->createStandardContextMenu());
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("edit-redo"))->isEnabled());
    menu->findChild<QAction*>(QStringLiteral("select-all"))->trigger();
    EXPECT_EQ(view->selectionLength(), 10u);
}

// The primary selection, which the offscreen platform lacks, through the
// clipboard hook that an owner overrides.
class OwnClipboard : public TextView {
public:
    explicit OwnClipboard(QWidget* parent) : TextView(parent) {}
    // Owns the data put in for each mode. A mode with no entry has never been written to, which
    // the tests use to tell selecting from copying.
    std::map<QClipboard::Mode, std::unique_ptr<QMimeData>> held;

protected:
    // Takes ownership, as the real clipboard does, and frees what the mode held before.
    void setClipboardData(QMimeData* data, QClipboard::Mode mode) override {
        held[mode].reset(data);
    }
    const QMimeData* clipboardData(QClipboard::Mode mode) const override {
        auto found = held.find(mode);
        return found == held.end() ? nullptr : found->second.get();
    }
};

TEST_F(ViewTest, SelectingCopiesToThePrimarySelectionAndAMiddleClickPastesIt) {
    delete view;
    auto* own = new OwnClipboard(&window);
    make(own);
    view->setText("first second third");
    QTest::mousePress(port(), Qt::LeftButton, {}, pointOf(6));
    QTest::mouseMove(port(), pointOf(12));
    QTest::mouseRelease(port(), Qt::LeftButton, {}, pointOf(12));
    // Checked with count and a fatal assertion first, because indexing the map for a missing mode
    // would add a null entry and the next line would then read through it.
    ASSERT_TRUE(own->held.count(QClipboard::Selection));
    EXPECT_EQ(own->held[QClipboard::Selection]->text(), QStringLiteral("second"));
    EXPECT_FALSE(own->held.count(QClipboard::Clipboard)) << "selecting is no copy";

    // Position 18 is the end of the text, so the six letters follow "third" and the caret ends
    // after them at 24. The click moves the caret and drops the selection in the view, yet the
    // copied text must still be there to paste.
    QTest::mouseClick(port(), Qt::MiddleButton, {}, pointOf(18));
    EXPECT_EQ(view->document().text(), "first second thirdsecond");
    EXPECT_EQ(view->caretPosition(), 24u);

    // Every key that selects puts the selection there.
    view->setText("one\r\ntwo three\r\nfour");
    const auto shift = Qt::ShiftModifier;
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Selecting {
        const char* name;
        std::size_t caret;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* want;
    };
    // The break is one position, so "two" starts at 4 and "four" at 14. Shift+Down from 1 reaches
    // column 1 of the next line, which selects "ne", the break and "t".
    const std::vector<Selecting> keys = {
        {"char", 4, Qt::Key_Right, shift, "t"},
        {"word", 4, Qt::Key_Right, ctrlShift, "two "},
        {"line end", 8, Qt::Key_End, shift, "three"},
        {"line down", 1, Qt::Key_Down, shift, "ne\nt"},
        {"document start", 6, Qt::Key_Home, ctrlShift, "one\ntw"},
        {"document end", 12, Qt::Key_End, ctrlShift, "e\nfour"},
    };
    for (const Selecting& s : keys) {
        // Emptied before each key, so that the text found afterwards was put there by that key and
        // not by the one before.
        own->held.clear();
        view->setCaretPosition(s.caret);
        key(s.key, s.modifiers);
        ASSERT_TRUE(own->held.count(QClipboard::Selection)) << s.name;
        EXPECT_EQ(own->held[QClipboard::Selection]->text(), QLatin1String(s.want)) << s.name;
    }
}

// The events come in the order Qt sends them for a real drag: enter, move, drop. Each must be
// accepted for the next to follow. The LF in the dropped text becomes CR LF in the document, and
// data holding only an image is refused on entering.
TEST_F(ViewTest, TextDroppedInGoesWhereItIsDropped) {
    view->setText("left right");
    QMimeData data;
    data.setText(QStringLiteral("mid\n"));
    const QPoint at = pointOf(5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(view->document().text(), "left mid\r\nright");

    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_RGB32));
    QDragEnterEvent refused(at, Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    // What a drag out carries.
    struct Peek : TextView {
        using TextView::createMimeDataFromSelection;
        using TextView::TextView;
    };
    delete view;
    auto* peek = new Peek(&window);
    make(peek);
    view->setText("left mid\r\nright");
    view->setSelection(5, 9);
    std::unique_ptr<QMimeData> out(peek->createMimeDataFromSelection());
    EXPECT_EQ(out->text(), QStringLiteral("mid\n"));
}

// The offscreen platform runs no drag, so this view takes every drop as its
// own, as a drag out of it that comes back in.
class OwnDrags : public TextView {
public:
    using TextView::TextView;

protected:
    bool isOwnDrag(const QDropEvent*) const override { return true; }
};

// The target is a position in the text as it stands before anything is taken out. In the first
// case "one " goes to 11, between "thr" and "ee"; once those four characters are gone that place
// is 7, so a move that removed first without adjusting would put them at the wrong spot.
TEST_F(ViewTest, MovingTextWithinTheViewIsOneStep) {
    delete view;
    make(new OwnDrags(&window));
    struct Drop {
        const char* name;
        std::size_t from, to, at;
        std::string moved;
    };
    const std::string text = "one two\r\nthree";
    const std::vector<Drop> drops = {
        {"forward, across a line end", 0, 4, 11, "two\r\nthrone ee"},
        {"back", 8, 13, 4, "one threetwo\r\n"},
    };
    for (const Drop& d : drops) {
        view->setText(text);
        view->setSelection(d.from, d.to);
        QMimeData data;
        data.setText(TextViewProbe::selectedText(*view));
        const QPoint at = pointOf(d.at);
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port(), &move);
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port(), &drop);
        ASSERT_EQ(view->document().text(), d.moved) << d.name;
        // The moved text is left selected where it landed.
        EXPECT_EQ(TextViewProbe::selectedText(*view), data.text()) << d.name;
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view->document().text(), text) << d.name;
        key(Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
        EXPECT_EQ(view->document().text(), d.moved) << d.name;
        key(Qt::Key_Z, Qt::ControlModifier);
        // After one undo, one redo and one undo nothing is left to undo, so taking the text out
        // and putting it in were recorded as a single step.
        EXPECT_FALSE(view->document().canUndo()) << d.name;
    }
}

// ---- the input method

TEST_F(ViewTest, AnInputMethodComposesAtTheCaretAndCommits) {
    view->setText("ab\r\ncd");
    view->setCaretPosition(1);
    const QImage plain = port()->grab().toImage();

    // Red pixels just right of where "ni" would end, on the caret's row: "b"
    // is there once it makes room for the composition.
    QPalette colours = view->palette();
    colours.setColor(QPalette::Text, QColor(255, 0, 0));
    colours.setColor(QPalette::Base, QColor(255, 255, 255));
    view->setPalette(colours);
    const QRect caretAt = view->caretRect();
    const int composed = QFontMetrics(view->font()).horizontalAdvance(QStringLiteral("ni"));
    // The strip is one letter wide in a fixed-pitch font. If a letter is 8 pixels, it starts 18 to
    // the right of the caret: b, which covers 0 to 8, is not in it at first, but moves to 16 to 24
    // when the two composed letters push it along. The two pixels keep out the edge of the
    // composed text.
    const QRect afterIt(caretAt.left() + composed + 2, caretAt.top(), composed / 2,
                        caretAt.height() - 2);
    // The grabbed image is in device pixels while the rectangle is in logical ones, so the area is
    // scaled by the image's ratio. The colour test is loose because smoothing blends red with the
    // white background.
    auto redIn = [&](const QRect& logical) {
        const QImage image = port()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect area(logical.topLeft() * ratio, logical.size() * ratio);
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 120;
            }
        }
        return n;
    };
    EXPECT_EQ(redIn(afterIt), 0);

    // Puts the composition's own cursor after its first letter and, with a length of 1, makes it
    // visible.
    QList<QInputMethodEvent::Attribute> attributes = {{QInputMethodEvent::Cursor, 1, 1}};
    QInputMethodEvent compose(QStringLiteral("ni"), attributes);
    QApplication::sendEvent(view, &compose);
    EXPECT_EQ(view->document().text(), "ab\r\ncd") << "composing is no edit";
    EXPECT_NE(port()->grab().toImage(), plain) << "the pre-edit text is not shown";
    EXPECT_GT(redIn(afterIt), 3) << "the text after the caret is hidden";

    const QRect caret = view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(view->rect().contains(caret));
    // The input method is given the caret's line alone and a position within that line, and the
    // text being composed is not part of it.
    EXPECT_EQ(view->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("ab"));
    EXPECT_EQ(view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);

    // An event with a commit string and no pre-edit text ends the composition and inserts the
    // string. The character takes three bytes but one position, so the caret goes from 1 to 2.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(view, &commit);
    EXPECT_EQ(view->document().text(),
              "a\xE4\xBD\xA0"
              "b\r\ncd");
    EXPECT_EQ(view->caretPosition(), 2u);
    EXPECT_EQ(port()->grab().toImage() == plain, false);

    QInputMethodEvent replace;
    // The range is relative to the caret: one character starting one before it, which is the
    // character just committed.
    replace.setCommitString(QStringLiteral("X"), -1, 1);
    QApplication::sendEvent(view, &replace);
    EXPECT_EQ(view->document().text(), "aXb\r\ncd");
}

// ---- the owner's say over an edit

class ConvertingView : public TextView {
public:
    explicit ConvertingView(QWidget* parent) : TextView(parent) {}
    bool convert = true;
    std::vector<QString> asked;

protected:
    // Called with the edit ready to be made; returning false drops it. When the text does not fit
    // the encoding and conversion is allowed, the document is converted first and the text then
    // encoded again, because the bytes prepared earlier were for the old encoding. Encoding again
    // also renews the flag that is returned.
    bool beforeEdit(Edit& edit) override {
        if (edit.fits) {
            return true;
        }
        asked.push_back(edit.text);
        if (!convert) {
            return false;
        }
        editableDocument().convertToUtf8();
        edit.bytes = encodeShown(edit.text, &edit.fits);
        return edit.fits;
    }
};

// The accented letter is in Windows-1252, so replacing one with another asks nothing. The next
// character is not, so the whole document turns to UTF-8: the old E9 becomes C3 A9 and the new
// character follows as three bytes, with the caret at 5. With conversion off, a pasted character
// outside the set leaves the text as it was.
TEST_F(ViewTest, TheOwnerDecidesAnEditTheEncodingCannotHold) {
    delete view;
    auto* own = new ConvertingView(&window);
    make(own);
    view->setText("caf\xE9\r\nx");
    view->setSelection(3, 4);
    type(QStringLiteral("é"));
    EXPECT_TRUE(own->asked.empty()) << "asked for a character the set holds";
    view->setCaretPosition(4);
    type(QStringLiteral("日"));
    EXPECT_EQ(own->asked, std::vector<QString>{QStringLiteral("日")});
    EXPECT_EQ(view->document().text(), "caf\xC3\xA9\xE6\x97\xA5\r\nx");
    EXPECT_EQ(view->caretPosition(), 5u);

    own->convert = false;
    view->setText("caf\xE9");
    view->setCaretPosition(4);
    QApplication::clipboard()->setText(QStringLiteral("ő"));
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->document().text(), "caf\xE9");
    // One question from the typed character and one from the paste: refusing an edit still asks
    // about it.
    EXPECT_EQ(own->asked.size(), 2u);
}

// ---- accessibility

TEST_F(ViewTest, AScreenReaderReadsTheTextTheCaretTheSelectionAndTheLines) {
    // Three letters, a break, three letters, a break and five letters make 13 characters. A screen
    // reader is given LF for either kind of break, so its offsets match the view's positions.
    view->setText("one\r\ntwo\nthree");
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::EditableText);
    QAccessibleTextInterface* text = access->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 13);
    EXPECT_EQ(text->text(0, 13), QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(access->text(QAccessible::Value), QStringLiteral("one\ntwo\nthree"));

    view->setSelection(4, 6);
    EXPECT_EQ(text->cursorPosition(), 6);
    ASSERT_EQ(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(4, 6));
    text->setSelection(0, 8, 13);
    EXPECT_EQ(TextViewProbe::selectedText(*view), QStringLiteral("three"));

    struct Line {
        int offset;
        QString at, before, after;
    };
    // A line includes its break, and the one without a break is the last. Offset 13 is the end of
    // the text, after the last character, and still belongs to "three". Before the first line and
    // after the last the answer is empty.
    for (const Line& l : {Line{1, "one\n", "", "two\n"}, Line{5, "two\n", "one\n", "three"},
                          Line{13, "three", "two\n", ""}}) {
        EXPECT_EQ(text->textAtOffset(l.offset, QAccessible::LineBoundary, &start, &end), l.at)
            << l.offset;
        // Checks the range just returned, so it must come before the next two calls, which
        // overwrite start and end.
        EXPECT_EQ(text->text(start, end), l.at);
        EXPECT_EQ(text->textBeforeOffset(l.offset, QAccessible::LineBoundary, &start, &end),
                  l.before);
        EXPECT_EQ(text->textAfterOffset(l.offset, QAccessible::LineBoundary, &start, &end),
                  l.after);
    }
    EXPECT_EQ(text->textAtOffset(5, QAccessible::CharBoundary, &start, &end), QStringLiteral("w"));

    const QRect rect = text->characterRect(5);
    EXPECT_EQ(text->offsetAtPoint(rect.center()), 5);

    QAccessibleEditableTextInterface* edit = access->editableTextInterface();
    ASSERT_NE(edit, nullptr);
    // Each edit works on the result of the one before: "one" becomes "one!", then "ne!", then
    // "O!".
    edit->insertText(3, QStringLiteral("!"));
    edit->deleteText(0, 1);
    edit->replaceText(0, 2, QStringLiteral("O"));
    EXPECT_EQ(view->document().text(), "O!\r\ntwo\nthree");
}

// ---- what the view holds stays true to the document

struct RandomViewCase {
    const char* name;
    text::Encoding encoding;
    bool wrapping;
};

// Found by the test library when it prints the parameter, so that failures show the case's name
// and not the bytes of the struct.
void PrintTo(const RandomViewCase& c, std::ostream* out) {
    *out << c.name;
}

class RandomViewEdits : public ViewTest, public ::testing::WithParamInterface<RandomViewCase> {};

TEST_P(RandomViewEdits, LeaveTheLayoutTrueToTheDocument) {
    const RandomViewCase& c = GetParam();
    const RandomRun run = randomRun(12345, 600);
    ASSERT_EQ(run.error, "");
    SCOPED_TRACE(run.describe());
    // Characters of more than one byte; in UTF-8, of two UTF-16 units.
    const std::string wide = c.encoding == text::Encoding::Utf8 ? "\xF0\x9F\x98\x80" : "\xE9\x80";
    std::string start;
    for (int i = 0; i < 30; ++i) {
        start += (i % 7 == 3 ? std::string(5000, 'L') + wide + "\t" + std::string(300, 'l')
                             : "line " + std::to_string(i));
        start += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
    }
    // The view with its own clipboard is used so that the pasted text is fixed and what a key
    // selects can be read back. The pasted data has all three kinds of break, and the map owns it
    // from here on.
    delete view;
    auto* own = new OwnClipboard(&window);
    make(own);
    view->setText(start);
    ASSERT_EQ(view->document().encoding(), c.encoding);
    view->setWrapping(c.wrapping);
    auto* pasted = new QMimeData;
    pasted->setText(QStringLiteral("p\nq\r\nr\rs"));
    own->held[QClipboard::Clipboard].reset(pasted);
    std::mt19937 random(run.seed);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    };
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    const std::vector<Step> steps = {
        {Qt::Key_A, {}, "a"},
        {Qt::Key_Return, {}, nullptr},
        {Qt::Key_Backspace, {}, nullptr},
        {Qt::Key_Delete, {}, nullptr},
        {Qt::Key_Backspace, ctrl, nullptr},
        {Qt::Key_Delete, ctrl, nullptr},
        {Qt::Key_Right, {}, nullptr},
        {Qt::Key_Left, shift, nullptr},
        {Qt::Key_Down, {}, nullptr},
        {Qt::Key_Up, shift, nullptr},
        {Qt::Key_End, {}, nullptr},
        {Qt::Key_Home, {}, nullptr},
        {Qt::Key_PageDown, {}, nullptr},
        {Qt::Key_PageUp, {}, nullptr},
        {Qt::Key_End, ctrl, nullptr},
        {Qt::Key_Z, ctrl, nullptr},
        {Qt::Key_Y, ctrl, nullptr},
        {Qt::Key_V, ctrl, nullptr},
        {Qt::Key_Right, ctrl | shift, nullptr},
        {Qt::Key_Left, ctrl, nullptr},
        {Qt::Key_Home, ctrl | shift, nullptr},
        {Qt::Key_End, ctrl | shift, nullptr},
        {Qt::Key_Tab, {}, nullptr},
    };
    // The layout the view itself draws from, so that the checks below read what it kept through
    // the edits.
    TextLayout& layout = TextViewProbe::layout(*view);
    const text::Document& document = view->document();
    for (int i = 0; i < run.steps; ++i) {
        const Step& step = steps[random() % steps.size()];
        if (step.text) {
            type(QString::fromLatin1(step.text));
        } else if (random() % 60 == 0) {
            // What the view keeps of places must not outlive a new text or
            // a new layout.
            if (random() % 2 == 0) {
                // Half the text, so that places remembered from before may lie beyond the new end.
                view->setText(document.slice(0, document.size() / 2));
            } else {
                // Turned over and back, so that the case goes on in its own mode after the layout
                // was set up anew twice.
                view->setWrapping(!c.wrapping);
                view->setWrapping(c.wrapping);
            }
            view->setSelection(random() % (document.charCount() + 1),
                               random() % (document.charCount() + 1));
        } else if (random() % 10 == 0) {
            view->setCaretPosition(random() % (document.charCount() + 1));
        } else {
            const std::size_t before = view->caretPosition();
            // Removed before the key, so that an entry found afterwards comes from this key; most
            // keys select nothing and leave none.
            own->held.erase(QClipboard::Selection);
            key(step.key, step.modifiers);
            if (own->held.count(QClipboard::Selection)) {
                // Its ends found from what the view keeps of them.
                ASSERT_EQ(own->held[QClipboard::Selection]->text(),
                          TextViewProbe::selectedText(*view))
                    << "step " << i;
            }
            if (step.key == Qt::Key_Left && step.modifiers == ctrl) {
                // Words are read from where the view keeps their line to
                // start: as from the document itself.
                TextLayout fresh(document);
                // The expected place is worked out from the position before the key with a layout
                // made just now, which has nothing remembered that could be wrong.
                ASSERT_EQ(view->caretPosition(),
                          TextEditing(document, fresh).previousWordPosition(before))
                    << "step " << i;
            } else if (step.key == Qt::Key_Right && step.modifiers == (ctrl | shift)) {
                TextLayout fresh(document);
                ASSERT_EQ(view->caretPosition(),
                          TextEditing(document, fresh).nextWordPosition(before))
                    << "step " << i;
            }
        }
        // Paints at once, as a running program would between keys, so that the view uses and
        // renews what it keeps at every step.
        port()->repaint();
        ASSERT_EQ(text::DocumentProbe::verify(document), "") << "step " << i;
        ASSERT_LE(view->caretPosition(), document.charCount()) << "step " << i;
        const std::size_t caretLine = document.lineOf(document.offsetOfChar(view->caretPosition()));
        {
            // The view keeps the caret's line from edit to edit: the text it
            // gives around the caret is that line's, as the document has it.
            const std::size_t caret = view->caretPosition();
            const std::size_t start = document.charOf(document.lineStart(caretLine));
            // The text given around the caret reaches 1024 positions each way but stops at the
            // ends of its line. With the caret at column 3000 of a long line it runs from 1976 to
            // 4024 and the caret is at 1024 in it. The comparison before subtracting keeps an
            // unsigned position below 1024 from wrapping round.
            const std::size_t from = std::max(start, caret > 1024 ? caret - 1024 : 0);
            const std::size_t to = std::min(
                start + text::DocumentProbe::lineLength(document, caretLine), caret + 1024);
            ASSERT_EQ(view->inputMethodQuery(Qt::ImCursorPosition).toInt(),
                      static_cast<int>(caret - from))
                << "step " << i;
            ASSERT_EQ(view->inputMethodQuery(Qt::ImSurroundingText).toString().size(),
                      static_cast<qsizetype>(to - from))
                << "step " << i;
        }
        // Only without wrapping is a line exactly one row, so that its row on screen is its number
        // less that of the first visible line.
        if (!c.wrapping) {
            // The view places the caret and the anchor from what it keeps of
            // them: on the rows and at the x of their lines and columns.
            for (const std::size_t position :
                 {view->caretPosition(), TextViewProbe::anchor(*view)}) {
                const std::size_t line = document.lineOf(document.offsetOfChar(position));
                const std::size_t column = position - document.charOf(document.lineStart(line));
                const QRect at = view->caretRect(position);
                const int row = static_cast<int>(line) - TextViewProbe::firstVisibleLine(*view);
                ASSERT_EQ(at.top(), 4 + row * layout.lineHeight())
                    << "step " << i << ", position " << position;
                // The text starts four pixels from the left edge of the viewport and moves left as
                // the bar moves right, so a place scrolled out of view has a negative x. Floor is
                // needed for that: -3.5 must give -4, where a plain cast would give -3.
                const double x =
                    4 - view->horizontalScrollBar()->value() + layout.xOf(line, column);
                ASSERT_EQ(at.left(), static_cast<int>(std::floor(x)))
                    << "step " << i << ", position " << position;
            }
        }
        // From three lines above the caret to three below, where an edit just made would leave
        // something stale. Checking every line at each of the steps would lay out the whole text
        // again and again. The comparison keeps the unsigned subtraction from wrapping near the
        // top.
        const std::size_t from = caretLine > 3 ? caretLine - 3 : 0;
        for (std::size_t line = from; line < std::min(document.lineCount(), caretLine + 4);
             ++line) {
            ASSERT_EQ(layout.lineLength(line), text::DocumentProbe::lineLength(document, line))
                << "step " << i << ", line " << line;
            QString shown;
            for (std::size_t s = 0; s < layout.segmentCount(line); ++s) {
                shown += layout.segment(line, s).text;
            }
            const std::string bytes =
                document.slice(document.lineStart(line), document.lineEnd(line));
            // UTF-8 against Qt's own decoder; Qt has none for Windows-1252.
            const QString expected =
                c.encoding == text::Encoding::Utf8
                    ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                    : QString::fromStdU16String(text::decode(c.encoding, bytes));
            ASSERT_EQ(shown, expected) << "step " << i << ", line " << line;
        }
    }
}

// Each encoding is run with and without wrapping. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, RandomViewEdits,
    ::testing::Values(RandomViewCase{"Utf8", text::Encoding::Utf8, false},
                      RandomViewCase{"Utf8Wrapped", text::Encoding::Utf8, true},
                      RandomViewCase{"Windows1252", text::Encoding::Windows1252, false},
                      RandomViewCase{"Windows1252Wrapped", text::Encoding::Windows1252, true}),
    [](const auto& info) { return std::string(info.param.name); });
