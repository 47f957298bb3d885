// Wrapped text: the rows of each line as the view counts them, against a plain
// model (every line laid out afresh and its rows counted), over random edits,
// moves, scrolls and resizes; and the counting structure against a vector.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "text/document.h"
#include "textview_probe.h"
#include "toolkit/rowcounts.h"
#include "toolkit/textlayout.h"
#include "toolkit/textview.h"

using namespace toolkit;

namespace {

// Read as decimal. Text without digits yields 0, not the fallback, because the fallback applies
// only when the variable is unset. Both random tests read the same variable, so setting it
// overrides the default seed of each.
unsigned seedFromEnvironment(unsigned fallback) {
    const char* seed = std::getenv("WRAP_TEST_SEED");
    return seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : fallback;
}

// ---- the counting structure

TEST(RowCounts, AgreesWithAVectorOverRandomOperations) {
    const unsigned seed = seedFromEnvironment(5);
    std::mt19937 random(seed);
    // Gives an index in 0..n-1, and 0 when n is 0, so a draw over an empty model needs no guard.
    // The distribution's algorithm is left to the standard library, so a seed replays the same
    // steps only with the same one.
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n > 0 ? n - 1 : 0)(random);
    };
    RowCounts counts;
    std::vector<int> model;
    for (int step = 0; step < 20000; ++step) {
        const std::size_t what = pick(100);
        const std::size_t lines = model.size();
        // Few distinct counts, so that runs form and merge.
        const int rows = 1 + static_cast<int>(pick(pick(4) == 0 ? 6 : 2));
        std::string did;
        // Of 100 draws, about 2 reset, 48 set and 50 replace. Resets are rare so that runs have
        // time to build up, and a reset to 0 lines brings in the empty structure.
        if (what < 2) {
            const std::size_t n = pick(300);
            counts.reset(n, rows);
            model.assign(n, rows);
            did = "reset";
        } else if (what < 50) {
            // With 10 lines this draws 0..11, so 10 and 11 lie past the end; there set must return
            // false and leave the counts alone.
            const std::size_t line = pick(lines + 2);  // sometimes past the end
            const bool changed = counts.set(line, rows);
            // Worked out before the model is updated below; afterwards the old count would be gone
            // and every set would seem to change nothing.
            const bool should = line < lines && model[line] != rows;
            if (line < lines) {
                model[line] = rows;
            }
            ASSERT_EQ(changed, should) << "seed " << seed << ", step " << step << ": set";
            did = "set";
        } else {
            const std::size_t line = pick(lines + 1);
            const std::size_t removed = std::min(pick(8), lines - line);
            const std::size_t inserted = pick(8);
            counts.replace(line, removed, inserted, rows);
            // Erase first, then insert at the same index: the new lines take the place of the
            // removed ones, which is the meaning of replace that the test holds the structure to.
            model.erase(model.begin() + static_cast<long>(line),
                        model.begin() + static_cast<long>(line + removed));
            model.insert(model.begin() + static_cast<long>(line), inserted, rows);
            did = "replace";
        }
        const std::string where =
            "seed " + std::to_string(seed) + ", step " + std::to_string(step) + " (" + did + ")";
        // Checked before any query, so that a broken structure is reported as such and not as a
        // wrong answer from one of the lookups below.
        ASSERT_STREQ(TextViewProbe::verify(counts), "") << where;
        ASSERT_EQ(counts.lines(), model.size()) << where;
        long total = 0;
        for (int r : model) {
            total += r;
        }
        ASSERT_EQ(counts.total(), total) << where;
        // A few lines and rows at random, and the ends.
        for (int probe = 0; probe < 4 && !model.empty(); ++probe) {
            // The first probe takes the last line, the other three any line.
            const std::size_t line = probe == 0 ? model.size() - 1 : pick(model.size());
            long before = 0;
            for (std::size_t i = 0; i < line; ++i) {
                before += model[i];
            }
            ASSERT_EQ(counts.rowsOf(line), model[line]) << where;
            ASSERT_EQ(counts.rowsBefore(line), before) << where;
            // Any row inside the line, which relies on every count being at least 1. With 10 rows
            // before a line of 3, row is 10, 11 or 12, and lineAt must give that line with row 0,
            // 1 or 2.
            const long row =
                before + static_cast<long>(pick(static_cast<std::size_t>(model[line])));
            const RowCounts::Place at = counts.lineAt(row);
            ASSERT_EQ(at.line, line) << where << ", row " << row;
            ASSERT_EQ(at.row, row - before) << where << ", row " << row;
        }
        // One past the last line is a valid argument and gives the total, also when there are no
        // lines at all.
        ASSERT_EQ(counts.rowsBefore(model.size()), total) << where;
        if (!model.empty()) {
            // A row past the end is clamped to the last row of the last line: with 9 rows in all
            // and a last line of 3, asking for row 14 gives row 2 of that line.
            const RowCounts::Place last = counts.lineAt(total + 5);
            ASSERT_EQ(last.line, model.size() - 1) << where;
            ASSERT_EQ(last.row, model.back() - 1) << where;
        }
    }
}

TEST(RowCounts, LinesOfOneCountShareARun) {
    RowCounts counts;
    counts.reset(1'000'000);
    // Splits the single run in three: the lines before, this line, the lines after. The total is
    // 999,999 lines of one row plus 3, so 1,000,002.
    counts.set(500'000, 3);
    EXPECT_EQ(TextViewProbe::runs(counts), 3u);
    EXPECT_EQ(counts.total(), 1'000'002);
    // Setting the count back must merge the line with both neighbours, not just one of them.
    counts.set(500'000, 1);
    EXPECT_EQ(TextViewProbe::runs(counts), 1u);
    // Neither removing lines inside a run nor inserting lines of the same count may split it. The
    // line count goes from 1,000,000 to 999,995 and then to 1,000,035.
    counts.replace(10, 5, 0);
    counts.replace(999'000, 0, 40, 1);
    EXPECT_EQ(TextViewProbe::runs(counts), 1u);
    EXPECT_EQ(counts.lines(), 1'000'035u);
    EXPECT_STREQ(TextViewProbe::verify(counts), "");
}

// ---- the view against a plain model

// Rows of every line, laid out afresh at the view's font, tabs and width.
struct Model {
    std::vector<int> rows;
    long total = 0;

    // A snapshot: it must be built again after any edit, resize or font change. The wrap width is
    // the viewport less a margin on each side, kept at 1 or more for a very narrow view.
    Model(TextView& view, int margin) {
        TextLayout fresh(view.document());
        fresh.setFont(view.font());
        fresh.setTabDistance(view.tabDistance());
        fresh.setWrapWidth(std::max(1, view.viewport()->width() - 2 * margin));
        for (std::size_t line = 0; line < view.document().lineCount(); ++line) {
            rows.push_back(fresh.rowCount(line));
            total += rows.back();
        }
    }
    long before(std::size_t line) const {
        long sum = 0;
        for (std::size_t i = 0; i < line; ++i) {
            sum += rows[i];
        }
        return sum;
    }
    std::size_t lineAt(long row) const {
        for (std::size_t line = 0; line < rows.size(); ++line) {
            if (row < rows[line]) {
                return line;
            }
            row -= rows[line];
        }
        return rows.size() - 1;
    }
};

class WrappedView : public ::testing::Test {
protected:
    // The margin is read last, after pending events have run and while the view is still empty and
    // unscrolled; once scrolled, the caret's top would no longer equal the margin.
    void SetUp() override {
        view.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view.resize(300, 200);
        view.setWrapping(true);
        view.show();
        view.activateWindow();
        view.setFocus();
        QApplication::processEvents();
        // The caret at the start of an unscrolled text is drawn at the margin.
        margin = view.caretRect().top();
    }

    // Two passes, so that work which handling the first batch of events leaves queued is also done
    // before a test reads the view.
    void settle() {
        for (int i = 0; i < 2; ++i) {
            QApplication::processEvents();
        }
    }

    // What the scroll bar, the first visible line and the caret's rectangle
    // say, against the model; "" when they agree.
    std::string disagreement() {
        const Model model(view, margin);
        const int height = TextViewProbe::layout(view).lineHeight();
        // Whole rows only: a viewport of 200 with margin 4 and row height 15 shows 192 / 15 = 12.
        // With 30 rows in all, the scroll bar must then end at 18.
        const long visible = std::max(1, (view.viewport()->height() - 2 * margin) / height);
        QScrollBar* bar = view.verticalScrollBar();
        if (bar->maximum() != std::max(0L, model.total - visible)) {
            return "scroll range " + std::to_string(bar->maximum()) + ", want " +
                   std::to_string(std::max(0L, model.total - visible));
        }
        // The scroll bar counts rows, not lines, so the top of the view may fall in the middle of
        // a wrapped line; the first visible line is the one that holds that row.
        const auto top = static_cast<std::size_t>(TextViewProbe::firstVisibleLine(view));
        if (top != model.lineAt(bar->value())) {
            return "first visible line " + std::to_string(top) + ", want " +
                   std::to_string(model.lineAt(bar->value()));
        }
        const text::Document& doc = view.document();
        // The caret is a character position while lines are found by offset, so it is converted to
        // find the line, and the column is then counted in characters from the line's start.
        const std::size_t offset = doc.offsetOfChar(view.caretPosition());
        const std::size_t line = doc.lineOf(offset);
        const std::size_t column = view.caretPosition() - doc.charOf(doc.lineStart(line));
        // The model keeps only row counts, so finding the caret's row within its line needs a
        // layout. Its font, tabs and width must match those in Model.
        TextLayout fresh(doc);
        fresh.setFont(view.font());
        fresh.setTabDistance(view.tabDistance());
        fresh.setWrapWidth(std::max(1, view.viewport()->width() - 2 * margin));
        // Rows from the top of the view, negative when the caret is scrolled off above. A line
        // starting at row 12, the caret on its row 1 and the bar at 10 give 3, so y is 4 + 3 * 15
        // = 49 with margin 4 and height 15.
        const long row = model.before(line) + fresh.rowOf(line, column) - bar->value();
        const int want = margin + static_cast<int>(row) * height;
        if (view.caretRect().top() != want) {
            return "caret at y " + std::to_string(view.caretRect().top()) + ", want " +
                   std::to_string(want);
        }
        return "";
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&view, k, modifiers);
    }

    TextView view;
    // Measured at the top but also used for the sides and bottom, so the checks hold only while
    // the view has the same margin all round.
    int margin = 0;
};

TEST_F(WrappedView, CountsRowsAsAPlainModelOverRandomSteps) {
    const unsigned seed = seedFromEnvironment(3);
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n > 0 ? n - 1 : 0)(random);
    };
    // Words of every length, one longer than any row, tabs, and a
    // combining mark and a zero-width space that the layout must keep.
    const std::vector<QString> words = {
        QStringLiteral("a"),
        QStringLiteral("wrap"),
        QStringLiteral("\t"),
        QStringLiteral("e\u0301"),
        QStringLiteral("zero\u200Bwidth"),
        QStringLiteral("antidisestablishmentarianismantidisestablishmentarianism"),
    };
    // Starts with a line that wraps and a CR LF break, while the pasted lines below end in a bare
    // LF, so both kinds of line end occur in one document.
    view.setText("first line of some words that will surely wrap at this width\r\nsecond");
    std::vector<std::string> done;
    for (int step = 0; step < 600; ++step) {
        const std::size_t what = pick(100);
        std::string did;
        if (what < 35) {
            QString typed;
            for (std::size_t n = 1 + pick(4); n > 0; --n) {
                typed += words[pick(words.size())] + QLatin1Char(' ');
            }
            view.insertText(typed, text::EditKind::Typing);
            did = "type";
        } else if (what < 42) {
            key(Qt::Key_Return);
            did = "Enter";
        } else if (what < 50) {
            key(pick(2) ? Qt::Key_Backspace : Qt::Key_Delete);
            did = "Backspace or Delete";
        } else if (what < 55) {
            QString lines;
            for (std::size_t n = 1 + pick(5); n > 0; --n) {
                // Up to 12 copies with no space added between them, so a pasted line can span
                // several rows without an ordinary word break.
                lines += words[pick(words.size())].repeated(1 + static_cast<int>(pick(12))) +
                         QLatin1Char('\n');
            }
            view.insertText(lines);
            did = "paste of lines";
        } else if (what < 62) {
            const std::size_t chars = view.document().charCount();
            const std::size_t from = pick(chars + 1);
            // The end never passes the text: with 10 characters and from at 7, the draw is 0..3.
            // Equal ends give an empty selection, so deleting nothing is tried too.
            view.setSelection(from, from + pick(chars - from + 1));
            view.deleteSelection();
            did = "delete a range";
        } else if (what < 68) {
            // Undo and redo are drawn whether or not there is anything to undo or redo, so both
            // must leave the view consistent then as well.
            view.undo();
            did = "undo";
        } else if (what < 71) {
            view.redo();
            did = "redo";
        } else if (what < 75) {
            // From 120 to 419 wide and 80 to 279 high. A new width can change the rows of every
            // line, a new height only the scroll range.
            view.resize(120 + static_cast<int>(pick(300)), 80 + static_cast<int>(pick(200)));
            did = "resize";
        } else if (what < 80) {
            QScrollBar* bar = view.verticalScrollBar();
            // The + 1 lets the draw reach the maximum itself. The caret stays where it was, so it
            // may now be out of sight.
            bar->setValue(static_cast<int>(pick(static_cast<std::size_t>(bar->maximum()) + 1)));
            did = "scroll";
        } else {
            const Qt::Key keys[] = {Qt::Key_Up,   Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                                    Qt::Key_Home, Qt::Key_End,  Qt::Key_Left,   Qt::Key_Right};
            const bool ctrl = pick(6) == 0;
            key(keys[pick(8)], ctrl ? Qt::ControlModifier : Qt::NoModifier);
            did = ctrl ? "Ctrl+caret key" : "caret key";
        }
        done.push_back(did);
        settle();
        const std::string error = disagreement();
        if (!error.empty()) {
            std::string last;
            // Names at most the last six steps; the seed and step number are what replay the whole
            // run.
            for (std::size_t k = done.size() > 6 ? done.size() - 6 : 0; k < done.size(); ++k) {
                last += "\n  " + done[k];
            }
            FAIL() << "seed " << seed << " (WRAP_TEST_SEED), step " << step << ": " << error
                   << "\nlast steps:" << last;
        }
    }
}

// A text too long to measure at once counts unseen lines as one row each;
// paging through it measures them, and the scroll bar ends where the model
// has it, with the caret in sight at every page.
TEST_F(WrappedView, ALongTextIsCountedAsItIsSeen) {
    std::string text;
    std::mt19937 random(17);
    for (int line = 0; line < 3000; ++line) {
        // Taken straight from the engine, whose output the standard fixes, so the text is the same
        // with every standard library. The run of 0 to 159 letters has no space to break at.
        text.append(static_cast<std::size_t>(random() % 160), 'w');
        text += " words after it\r\n";
    }
    view.setText(text);
    settle();
    // Read before any paging, while most lines still count as one row.
    const long estimated = view.verticalScrollBar()->maximum();
    const std::size_t end = view.document().charCount();
    // The page limit ends the loop if the caret stops advancing; the check after it then fails
    // instead of the test hanging.
    for (int page = 0; view.caretPosition() < end && page < 5000; ++page) {
        key(Qt::Key_PageDown);
        settle();
        const QRect caret = view.caretRect();
        ASSERT_GE(caret.top(), 0) << "page " << page;
        ASSERT_LE(caret.bottom(), view.viewport()->height()) << "page " << page;
    }
    ASSERT_EQ(view.caretPosition(), end);
    // The range must have grown, which shows that measured counts replaced the estimates; the
    // comparison after it then demands the exact figure.
    EXPECT_GT(view.verticalScrollBar()->maximum(), estimated);
    EXPECT_EQ(disagreement(), "");
    // Back at the top by keys, and at the end by Ctrl+End, all agree.
    key(Qt::Key_Home, Qt::ControlModifier);
    settle();
    EXPECT_EQ(disagreement(), "");
    key(Qt::Key_End, Qt::ControlModifier);
    settle();
    EXPECT_EQ(disagreement(), "");
}

// What a key repaints covers every pixel it changed: the view, grabbed whole
// before and after, differs only inside the regions painted after the key.
struct Painted : QObject {
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Adds up over all paint events until the test clears it, since one key may cause
            // several. Returning false lets the viewport still handle the event.
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

TEST_F(WrappedView, AKeyRepaintsAllItChanges) {
    view.resize(260, 200);
    view.setText(
        "one two three four five six seven eight nine ten eleven\r\nshort\r\n"
        "twelve thirteen fourteen fifteen sixteen seventeen\r\nend");
    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Each step starts from the state the last one left: Left needs the selection made before it,
    // and Backspace takes out the letter, so the second pass of the loop below starts with the
    // same text.
    const Step steps[] = {
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier},
        {"Shift+Right again", Qt::Key_Right, Qt::ShiftModifier},
        {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier},
        {"Shift+End", Qt::Key_End, Qt::ShiftModifier},
        {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier},
        {"Left, dropping the selection", Qt::Key_Left, Qt::NoModifier},
        {"a letter", Qt::Key_X, Qt::NoModifier},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
        {"Shift+Ctrl+End", Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier},
        {"Shift+Ctrl+Home", Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier},
    };
    for (const bool wrap : {true, false}) {
        view.setWrapping(wrap);
        // Position 8 is the start of "three", so the selection can grow both ways. Setting it
        // again also gives the unwrapped pass the same starting caret.
        view.setCaretPosition(8);
        settle();
        Painted painted;
        view.viewport()->installEventFilter(&painted);
        for (const Step& step : steps) {
            const QImage before = view.viewport()->grab().toImage();
            // Cleared after the first grab and copied before the second, because grabbing paints
            // the whole viewport and those paint events would make the region cover everything.
            painted.region = QRegion();
            key(step.key, step.modifiers);
            settle();
            const QRegion repainted = painted.region;
            const QImage after = view.viewport()->grab().toImage();
            ASSERT_EQ(before.size(), after.size());
            int outside = 0;
            for (int y = 0; y < after.height(); ++y) {
                for (int x = 0; x < after.width(); ++x) {
                    // Adds 1 for a pixel that changed without lying in a painted region.
                    // Repainting more than needed is not counted.
                    outside += before.pixel(x, y) != after.pixel(x, y) &&
                               !repainted.contains(QPoint(x, y));
                }
            }
            EXPECT_EQ(outside, 0) << step.name << (wrap ? ", wrapped" : "");
        }
        view.viewport()->removeEventFilter(&painted);
    }
}

}  // namespace
