#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QTest>
#include <string>
#include <vector>

#include "textview_probe.h"
#include "toolkit/textlayout.h"
#include "toolkit/textview.h"
#include "typing.h"

using namespace toolkit;

namespace {

// A view in a shown window, focused, in a fixed-pitch font.
class EditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = new TextView(&window);
        view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view->setGeometry(0, 0, 400, 200);
        window.resize(400, 200);
        window.show();
        window.activateWindow();
        view->setFocus();
        QApplication::processEvents();
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view, k, modifiers);
    }
    void type(const QString& text) { support::typeText(view, text); }
    int caretX() { return view->caretRect().left(); }
    // A point a quarter of the way into the character at `position`, where a
    // click lands before it.
    QPoint onCharacter(std::size_t position) {
        view->setCaretPosition(position);
        const QRect before = view->caretRect();
        view->setCaretPosition(position + 1);
        const QRect after = view->caretRect();
        return QPoint(before.left() + (after.left() - before.left()) / 4, before.center().y());
    }
    // Where a click is no third click of the one before.
    QPoint farAway() { return QPoint(port()->width() - 5, port()->height() - 5); }
    QWidget* port() { return view->viewport(); }

    QWidget window;
    TextView* view = nullptr;
};

std::string utf8(const QString& text) {
    return text.toStdString();
}

const QString kAccent = QStringLiteral("e\u0301");
const QString kThumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // with a skin tone
const QString kFlag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");   // two letters

}  // namespace

// Delete takes the whole character; Backspace takes one code point, so that a
// mistyped accent can be taken back alone (as Qt's own text boxes do).
TEST_F(EditingTest, DeleteTakesAWholeCharacterAndBackspaceOneCodePoint) {
    struct Case {
        QString cluster;
        QString afterBackspace;  // of the cluster
    };
    const std::vector<Case> cases = {
        {kAccent, QStringLiteral("e")},
        {kThumb, kThumb.left(2)},
        {kFlag, kFlag.left(2)},
    };
    for (const Case& c : cases) {
        const QString text = QStringLiteral("a") + c.cluster + QStringLiteral("b");
        const std::size_t after = 1 + static_cast<std::size_t>(c.cluster.size());
        const auto name = c.cluster.toStdString();

        view->setText(utf8(text));
        view->setCaretPosition(1);
        key(Qt::Key_Delete);
        EXPECT_EQ(view->document().text(), "ab") << name;
        EXPECT_EQ(view->caretPosition(), 1u) << name;

        view->setText(utf8(text));
        view->setCaretPosition(after);
        key(Qt::Key_Backspace);
        EXPECT_EQ(view->document().text(), utf8(QStringLiteral("a") + c.afterBackspace + "b"))
            << name;

        view->setText(utf8(text));
        view->setCaretPosition(1);
        key(Qt::Key_Right);
        EXPECT_EQ(view->caretPosition(), after) << name;
        key(Qt::Key_Left);
        EXPECT_EQ(view->caretPosition(), 1u) << name;
    }
}

// Enter, and each word Ctrl+Backspace or Ctrl+Delete takes, is a step of its
// own; a run of typing or of Backspace is one.
TEST_F(EditingTest, UndoTakesBackOneStepAtATime) {
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString typed;
    };
    const auto none = Qt::NoModifier;
    const auto ctrl = Qt::ControlModifier;
    const Key enter{Qt::Key_Return, none, {}};
    auto typed = [](const char* text) { return Key{Qt::Key_unknown, Qt::NoModifier, text}; };
    struct Case {
        const char* name;
        std::string text;
        std::size_t anchor, caret;
        std::vector<Key> keys;
        std::vector<std::string> undone;  // the text after each undo
    };
    const std::vector<Case> cases = {
        {"lines typed",
         "",
         0,
         0,
         {typed("ab"), enter, typed("cd"), enter, typed("ef")},
         {"ab\r\ncd\r\n", "ab\r\ncd", "ab\r\n", "ab", ""}},
        {"shift return",
         "",
         0,
         0,
         {typed("ab"), {Qt::Key_Return, Qt::ShiftModifier, {}}, typed("cd")},
         {"ab\r\n", "ab", ""}},
        {"words taken by ctrl backspace",
         "one two three four five",
         23,
         23,
         {{Qt::Key_Backspace, ctrl, {}},
          {Qt::Key_Backspace, ctrl, {}},
          {Qt::Key_Backspace, ctrl, {}},
          {Qt::Key_Backspace, ctrl, {}}},
         {"one two ", "one two three ", "one two three four ", "one two three four five"}},
        {"words taken by ctrl delete",
         "one two three",
         0,
         0,
         {{Qt::Key_Delete, ctrl, {}}, {Qt::Key_Delete, ctrl, {}}},
         {"two three", "one two three"}},
        {"a run of backspace, then typing",
         "abcdef",
         6,
         6,
         {{Qt::Key_Backspace, none, {}},
          {Qt::Key_Backspace, none, {}},
          {Qt::Key_Backspace, none, {}},
          typed("xy")},
         {"abc", "abcdef"}},
        {"a selection deleted, then backspace",
         "abcdef",
         1,
         3,
         {{Qt::Key_Backspace, none, {}}, {Qt::Key_Backspace, none, {}}},
         {"adef", "abcdef"}},
        {"typing with tabs and spaces",
         "ab",
         2,
         2,
         {typed("x"), {Qt::Key_Tab, none, {}}, typed("y z")},
         {"ab"}},
    };
    for (const Case& c : cases) {
        view->setText(c.text);
        view->setSelection(c.anchor, c.caret);
        for (const Key& k : c.keys) {
            if (k.typed.isEmpty()) {
                key(k.key, k.modifiers);
            } else {
                type(k.typed);
            }
        }
        for (const std::string& want : c.undone) {
            key(Qt::Key_Z, ctrl);
            EXPECT_EQ(view->document().text(), want) << c.name;
        }
        EXPECT_FALSE(view->document().canUndo()) << c.name;
    }
}

TEST_F(EditingTest, TripleClickSelectsTheLineWithItsBreak) {
    auto tripleClick = [&](std::size_t position) {
        const QPoint at = onCharacter(position);
        QTest::mouseClick(port(), Qt::LeftButton, {}, farAway());
        QTest::mouseDClick(port(), Qt::LeftButton, {}, at);
        QTest::mouseClick(port(), Qt::LeftButton, {}, at);
    };
    view->setText("alpha beta\r\nsecond\r\nthird");
    tripleClick(2);
    EXPECT_EQ(TextViewProbe::selectedText(*view).toStdString(), "alpha beta\n");
    key(Qt::Key_Delete);
    EXPECT_EQ(view->document().text(), "second\r\nthird");

    // The last line has no break to take.
    tripleClick(9);
    EXPECT_EQ(TextViewProbe::selectedText(*view).toStdString(), "third");

    // Dragging on from a third click takes whole lines.
    const QPoint from = onCharacter(1);
    const QPoint to = onCharacter(10);
    QTest::mouseClick(port(), Qt::LeftButton, {}, farAway());
    QTest::mouseDClick(port(), Qt::LeftButton, {}, from);
    QTest::mousePress(port(), Qt::LeftButton, {}, from);
    QTest::mouseMove(port(), to);
    QTest::mouseRelease(port(), Qt::LeftButton, {}, to);
    EXPECT_EQ(TextViewProbe::selectedText(*view).toStdString(), "second\nthird");
}

// Punctuation is a word of its own to a double-click, as Qt's text boxes see it.
TEST_F(EditingTest, DoubleClickSelectsTheWordOrThePunctuationUnderIt) {
    struct Case {
        std::string text;
        std::size_t on;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"word. next", 4, "."},
        {"word, next", 4, ","},
        {"pi 3.14 ok", 4, "."},
        {"pi 3.14 ok", 3, "3"},
        {"pi 3.14 ok", 5, "14"},
        {"word. next", 2, "word"},
        {"word. next", 5, "."},  // the space after it
        {"a...b", 2, "..."},
        {"(word) x", 0, "("},
        {"(word) x", 3, "word"},
        {"don't", 3, "'"},
        {"snake_case.x", 5, "snake_case"},
        {"caf\xC3\xA9 cr\xC3\xA8me.", 9, "cr\xC3\xA8me"},
    };
    for (const Case& c : cases) {
        view->setText(c.text);
        const QPoint at = onCharacter(c.on);
        QTest::mouseClick(port(), Qt::LeftButton, {}, farAway());
        QTest::mouseDClick(port(), Qt::LeftButton, {}, at);
        EXPECT_EQ(TextViewProbe::selectedText(*view).toStdString(), c.want)
            << c.text << " at " << c.on;
    }
}

// In a right-to-left run the caret goes the way the arrow points on screen.
TEST_F(EditingTest, LeftAndRightMoveOnScreenInRightToLeftText) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t anchor, caret;
        Qt::Key key;
        std::size_t want;
    };
    const std::string hebrewFirst = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc";       // שלום abc
    const std::string hebrewInside = "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D def";  // abc שלום def
    const std::vector<Case> cases = {
        {"left in a right-to-left line", hebrewFirst, 1, 1, Qt::Key_Left, 2},
        {"right in a right-to-left line", hebrewFirst, 2, 2, Qt::Key_Right, 1},
        {"left in a right-to-left run", hebrewInside, 5, 5, Qt::Key_Left, 6},
        {"right in a right-to-left run", hebrewInside, 6, 6, Qt::Key_Right, 5},
        {"right in the left-to-right text", hebrewInside, 1, 1, Qt::Key_Right, 2},
        {"right collapses to the right", hebrewFirst, 1, 3, Qt::Key_Right, 1},
        {"left collapses to the left", hebrewFirst, 1, 3, Qt::Key_Left, 3},
    };
    for (const Case& c : cases) {
        view->setText(c.text);
        view->setCaretPosition(c.caret);
        const int before = caretX();
        view->setSelection(c.anchor, c.caret);
        key(c.key);
        EXPECT_EQ(view->caretPosition(), c.want) << c.name;
        EXPECT_FALSE(view->hasSelection()) << c.name;
        if (c.anchor == c.caret) {
            if (c.key == Qt::Key_Right) {
                EXPECT_GT(caretX(), before) << c.name;
            } else {
                EXPECT_LT(caretX(), before) << c.name;
            }
        }
    }

    // Past a line's ends, in the line's own direction, to the next line; Shift
    // selects the same way.
    view->setText("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\r\nabc");
    view->setCaretPosition(4);
    key(Qt::Key_Left);
    EXPECT_EQ(view->caretPosition(), 5u);
    key(Qt::Key_Left);
    EXPECT_EQ(view->caretPosition(), 4u);
    view->setCaretPosition(1);
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(TextViewProbe::anchor(*view), 1u);
    EXPECT_EQ(view->caretPosition(), 2u);
}

// A long line is laid out in stretches apart; the caret goes from one to the
// next either way, whichever way the text runs.
TEST_F(EditingTest, LeftAndRightCrossTheStretchesOfALongLine) {
    constexpr std::size_t k = TextLayout::kSegment;
    struct Case {
        const char* name;
        std::string letter;
        Qt::Key on, back;  // along the text, and back
    };
    const std::vector<Case> cases = {
        {"left to right", "a", Qt::Key_Right, Qt::Key_Left},
        {"right to left", "\xD7\xA9", Qt::Key_Left, Qt::Key_Right},
    };
    for (const Case& c : cases) {
        std::string text;
        for (std::size_t i = 0; i < 3 * k; ++i) {
            text += c.letter;
        }
        view->setText(text);
        view->setCaretPosition(k - 1);
        std::vector<std::size_t> seen;
        for (const Qt::Key pressed : {c.on, c.on, c.back, c.back}) {
            key(pressed);
            seen.push_back(view->caretPosition());
        }
        EXPECT_EQ(seen, (std::vector<std::size_t>{k, k + 1, k, k - 1})) << c.name;
    }
}

// Up on the first line and Down on the last stay; with Shift they select to
// the start or the end, as Qt's text boxes do.
TEST_F(EditingTest, UpAndDownStopAtTheFirstAndLastLines) {
    struct Case {
        const char* name;
        std::size_t caret;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::size_t wantAnchor, wantCaret;
    };
    // Lines start at 0, 8 and 19; the text ends at 23.
    const std::string text = "one two\r\nthree four\r\nfive";
    const auto none = Qt::NoModifier;
    const auto shift = Qt::ShiftModifier;
    const std::vector<Case> cases = {
        {"up on the first line", 2, Qt::Key_Up, none, 2, 2},
        {"down on the last line", 21, Qt::Key_Down, none, 21, 21},
        {"page up on the first line", 2, Qt::Key_PageUp, none, 2, 2},
        {"page down on the last line", 21, Qt::Key_PageDown, none, 21, 21},
        {"shift up on the first line", 2, Qt::Key_Up, shift, 2, 0},
        {"shift down on the last line", 21, Qt::Key_Down, shift, 21, 23},
        {"shift page down on the last line", 21, Qt::Key_PageDown, shift, 21, 21},
        {"up from the second line", 10, Qt::Key_Up, none, 2, 2},
    };
    for (const Case& c : cases) {
        view->setText(text);
        view->setCaretPosition(c.caret);
        key(c.key, c.modifiers);
        EXPECT_EQ(TextViewProbe::anchor(*view), c.wantAnchor) << c.name;
        EXPECT_EQ(view->caretPosition(), c.wantCaret) << c.name;
    }

    // The column kept for the next line is not lost by a key that stays.
    view->setText(text);
    view->setCaretPosition(11);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Down);
    EXPECT_EQ(view->caretPosition(), 11u);

    // The first row of a wrapped first line is its top.
    view->setWrapping(true);
    view->setText(std::string(200, 'w') + "\r\nnext");
    view->setCaretPosition(3);
    key(Qt::Key_Up);
    EXPECT_EQ(view->caretPosition(), 3u);
}
