/*
 * Checks the editing rules with no widget: each test builds a document, layout and editing object,
 * hands over a key event with a caret and anchor, and compares the answer with plain numbers. The
 * editing object returns a move or a deletion and leaves applying it to the caller, so the move
 * test carries caret and anchor from key to key itself. The one thing kept between keys is the
 * goal column for vertical moves, which the caller must drop when a move says so.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QKeyEvent>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "text/document.h"
#include "toolkit/textediting.h"
#include "toolkit/textlayout.h"

using namespace toolkit;

namespace {

// A document laid out in a fixed-pitch font, with no widget anywhere.
struct Editing {
    // The text and font arrive after the layout and editing object are built, so the tests rely on
    // both working from the document's current text.
    explicit Editing(std::string text) : layout(document), editing(document, layout) {
        document.setText(std::move(text));
        layout.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    // Members are built in the order declared: the layout needs the document, and the editing
    // object needs both, so this order must stay.
    text::Document document;
    TextLayout layout;
    TextEditing editing;
};

// An aggregate, so a table can write {Qt::Key_Right} alone and get no modifier.
struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

QKeyEvent press(Key k) {
    return QKeyEvent(QEvent::KeyPress, k.key, k.modifiers);
}

// Positions count UTF-16 units, with a line break as one: in "ab\r\ncd" the c is at 3 and the end
// at 5.
struct MoveCase {
    const char* name;
    std::string text;
    std::size_t anchor;
    std::size_t caret;
    std::vector<Key> keys;
    std::size_t wantAnchor;
    std::size_t wantCaret;
};

TEST(TextEditing, KeysMoveTheCaretAndTheSelection) {
    constexpr auto shift = Qt::ShiftModifier;
    constexpr auto ctrl = Qt::ControlModifier;
    // Only the end of a key sequence is compared. For the short line, rows start at 0, 7 and 10:
    // from column 5 the first Down stops at 9, the row's end, and the second reaches 10 + 5 = 15.
    const MoveCase cases[] = {
        {"right over a line break", "ab\r\ncd", 1, 1, {{Qt::Key_Right}, {Qt::Key_Right}}, 3, 3},
        {"left back over it", "ab\r\ncd", 3, 3, {{Qt::Key_Left}}, 2, 2},
        {"a base and its accent are one step", "e\xCC\x81x", 0, 0, {{Qt::Key_Right}}, 2, 2},
        {"no step past either end", "ab", 0, 0, {{Qt::Key_Left}}, 0, 0},
        {"shift keeps the anchor", "abc", 1, 1, {{Qt::Key_Right, shift}}, 1, 2},
        {"an arrow ends a selection at its side", "abcd", 3, 1, {{Qt::Key_Right}}, 3, 3},
        {"and the other arrow at the other", "abcd", 1, 3, {{Qt::Key_Left}}, 1, 1},
        {"words, then a run of marks",
         "foo bar.baz",
         0,
         0,
         {{Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrl}},
         8,
         8},
        {"a word back", "foo bar.baz", 11, 11, {{Qt::Key_Left, ctrl}}, 8, 8},
        {"a word back over spaces", "foo   bar", 6, 6, {{Qt::Key_Left, ctrl}}, 0, 0},
        {"end and home of the line", "  abc\r\nxy", 3, 3, {{Qt::Key_End}}, 5, 5},
        {"home", "  abc\r\nxy", 3, 3, {{Qt::Key_Home}}, 0, 0},
        {"down keeps its column through a short line",
         "abcdef\r\nab\r\nabcdef",
         5,
         5,
         {{Qt::Key_Down}, {Qt::Key_Down}},
         15,
         15},
        {"and up again", "abcdef\r\nab\r\nabcdef", 15, 15, {{Qt::Key_Up}, {Qt::Key_Up}}, 5, 5},
        {"shift+down on the last row takes the rest", "abc", 1, 1, {{Qt::Key_Down, shift}}, 1, 3},
        {"shift+up on the first row takes the start",
         "abc\r\nd",
         2,
         2,
         {{Qt::Key_Up, shift}},
         2,
         0},
        {"down on the last row stays", "abc", 1, 1, {{Qt::Key_Down}}, 1, 1},
        {"ends of the document", "ab\r\ncd", 1, 1, {{Qt::Key_End, ctrl}}, 5, 5},
        {"selecting to the start", "ab\r\ncd", 4, 4, {{Qt::Key_Home, ctrl | shift}}, 4, 0},
        {"left in right-to-left text goes on in memory",
         "\xD7\x90\xD7\x91\xD7\x92",
         0,
         0,
         {{Qt::Key_Left}},
         1,
         1},
    };
    for (const MoveCase& c : cases) {
        // A fresh object for each case, so no goal column leaks from the one before.
        Editing e(c.text);
        std::size_t anchor = c.anchor;
        std::size_t caret = c.caret;
        for (const Key& k : c.keys) {
            const QKeyEvent event = press(k);
            // The caret goes before the anchor here, the reverse of the table's order; both are
            // plain sizes, so a swap would still compile. The last argument is the page's rows,
            // which no key in this table uses.
            const auto move = e.editing.moveFor(event, caret, anchor, 3);
            ASSERT_TRUE(move.has_value()) << c.name;
            // As the view does: a move that keeps no goal drops it.
            if (!move->keepGoal) {
                e.editing.forgetGoal();
            }
            caret = move->caret;
            // Without selecting, the anchor follows the caret, so the next key starts with no
            // selection.
            if (!move->select) {
                anchor = caret;
            }
        }
        EXPECT_EQ(anchor, c.wantAnchor) << c.name;
        EXPECT_EQ(caret, c.wantCaret) << c.name;
    }
}

TEST(TextEditing, APageMovesAndScrollsByThePage) {
    // The lines start at 0, 2, 4, 6 and 8, so a page of two rows goes from 0 to 4, and from 8 back
    // to 4.
    Editing e("a\r\nb\r\nc\r\nd\r\ne");
    const QKeyEvent down = press({Qt::Key_PageDown});
    const auto move = e.editing.moveFor(down, 0, 0, 2);
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(move->caret, 4u);  // line 2
    EXPECT_EQ(e.editing.pageScroll(down, 2), 2);
    EXPECT_TRUE(move->keepGoal);
    const QKeyEvent up = press({Qt::Key_PageUp, Qt::ShiftModifier});
    // The goal from the first page is not dropped, which is harmless: 0 and 8 are both in column
    // 0.
    const auto back = e.editing.moveFor(up, 8, 8, 2);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->caret, 4u);
    EXPECT_EQ(e.editing.pageScroll(up, 2), -2);
    // An arrow key scrolls by no page, so the answer is zero.
    EXPECT_EQ(e.editing.pageScroll(press({Qt::Key_Down}), 2), 0);
    EXPECT_TRUE(back->select);
    // Keys that move nothing are left to the view.
    EXPECT_FALSE(e.editing.moveFor(press({Qt::Key_A}), 0, 0, 2).has_value());
    EXPECT_FALSE(e.editing.moveFor(press({Qt::Key_Backspace}), 0, 0, 2).has_value());
}

// The range runs from `from` up to but not including `to`. The kind tells undo whether the
// deletion may join a run or is a step of its own.
struct DeleteCase {
    const char* name;
    std::string text;
    std::size_t anchor;
    std::size_t caret;
    Key key;
    std::size_t from;
    std::size_t to;
    text::EditKind kind;
};

TEST(TextEditing, DeletingKeysTakeWhatTheyShould) {
    using text::EditKind;
    // The emoji fills units 1 and 2, so Backspace at 3 takes 1 to 3. A selection made backwards,
    // anchor 3 and caret 1, still gives the lower end first. Backspace at 0 gives an empty range
    // rather than no answer.
    const DeleteCase cases[] = {
        {"backspace takes one code point of a cluster",
         "e\xCC\x81",
         2,
         2,
         {Qt::Key_Backspace},
         1,
         2,
         EditKind::Deleting},
        {"but both halves of a surrogate pair",
         "a\xF0\x9F\x98\x80",
         3,
         3,
         {Qt::Key_Backspace},
         1,
         3,
         EditKind::Deleting},
        {"backspace at the start takes nothing",
         "ab",
         0,
         0,
         {Qt::Key_Backspace},
         0,
         0,
         EditKind::Deleting},
        {"delete takes the whole cluster",
         "e\xCC\x81x",
         0,
         0,
         {Qt::Key_Delete},
         0,
         2,
         EditKind::Deleting},
        {"delete takes a line break", "a\r\nb", 1, 1, {Qt::Key_Delete}, 1, 2, EditKind::Deleting},
        {"a selection goes whole, as a step",
         "abcd",
         3,
         1,
         {Qt::Key_Backspace},
         1,
         3,
         EditKind::Single},
        {"a word back",
         "foo bar",
         7,
         7,
         {Qt::Key_Backspace, Qt::ControlModifier},
         4,
         7,
         EditKind::Single},
        {"a word on",
         "foo bar",
         0,
         0,
         {Qt::Key_Delete, Qt::ControlModifier},
         0,
         4,
         EditKind::Single},
    };
    for (const DeleteCase& c : cases) {
        Editing e(c.text);
        const QKeyEvent event = press(c.key);
        const auto deletion = e.editing.deletionFor(event, c.caret, c.anchor);
        ASSERT_TRUE(deletion.has_value()) << c.name;
        EXPECT_EQ(deletion->from, c.from) << c.name;
        EXPECT_EQ(deletion->to, c.to) << c.name;
        EXPECT_EQ(deletion->kind, c.kind) << c.name;
    }
    Editing e("ab");
    // No answer means the key is not a deleting one, unlike the empty range above.
    EXPECT_FALSE(e.editing.deletionFor(press({Qt::Key_Right}), 0, 0).has_value());
}

TEST(TextEditing, ADoubleClickTakesAWordOrARunOfMarks) {
    Editing e("foo, bar\r\nx");
    // Each pair is a start and the position just past the end; the space at 4 belongs to neither
    // word, so it yields the mark before it.
    const std::pair<std::size_t, std::size_t> foo{0, 3};
    const std::pair<std::size_t, std::size_t> comma{3, 4};
    const std::pair<std::size_t, std::size_t> bar{5, 8};
    EXPECT_EQ(e.editing.wordAt(1), foo);
    EXPECT_EQ(e.editing.wordAt(4), comma);  // the space after the mark
    EXPECT_EQ(e.editing.wordAt(8), bar);    // the line's end, just after the word
    // Positions 6 to 10 cover a, r, the break at 8 and x; the break comes out as a single \n
    // though the document was given \r\n.
    EXPECT_EQ(e.editing.textBetween(6, 10), QStringLiteral("ar\nx"));
}

}  // namespace
