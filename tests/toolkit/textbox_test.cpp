/*
 * Drives a TextBox through its setters and through simulated keys, mouse, clipboard and input
 * method events, then compares the exact bytes it holds with the expected ones. The table from
 * roundTrips() feeds the codec tests and the byte-for-byte test, while the TextBoxTest fixture
 * records Change signals and answers the box's questions from a script. Later tests turn to
 * colours, sizes, accessibility, the context menu and the primary selection. Expected texts are
 * bytes, but selection positions count characters, with a CR LF as one, so the two kinds of index
 * must not be mixed.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "textview_probe.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "typing.h"

using namespace toolkit;

using namespace std::string_literals;

namespace {

// The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would not
// end.
std::string allBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}

// The same seed gives the same bytes on each run, as the sequence of mt19937 is fixed by the
// standard, so a failure can be repeated.
std::string randomBytes(unsigned seed, size_t size) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

using support::typeText;

// A text and the character set the box is expected to choose for it when it is set.
struct RoundTrip {
    const char* name;
    std::string bytes;
    text::Encoding encoding;
};

// Built on the first call and shared by the tests that loop over it. Bytes that are valid UTF-8
// expect Utf8, including NUL, noncharacters and private-use characters. One bad sequence anywhere
// (overlong, a surrogate, cut short, beyond U+10FFFF) makes the whole text Windows-1252, so "ok"
// followed by two bytes of a three-byte sequence is read as four single characters and a copy must
// still return those bytes.
const std::vector<RoundTrip>& roundTrips() {
    using M = text::Encoding;
    static const std::vector<RoundTrip> cases = {
        {"empty", "", M::Utf8},
        {"crlf lines", "one\r\ntwo\r\n\r\n", M::Utf8},
        {"ends in a long ascii run", "line one\r\nline two", M::Utf8},
        {"only a long ascii run", "sixteen letters!", M::Utf8},
        {"lone lf", "a\nb\n\nc", M::Utf8},
        {"lone cr", "a\rb\r\rc\r", M::Utf8},
        {"mixed line ends", "\r\r\n\n\r\n\r", M::Utf8},
        {"nul and controls", "a\0b\x1A\x0C\x7F"s, M::Utf8},
        {"utf8 nbsp", "a\xC2\xA0z", M::Utf8},
        {"utf8 text", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n", M::Utf8},
        {"1252 nbsp", "a\xA0z", M::Windows1252},
        {"1252 text", "caf\xE9\r\nna\xEFve\x80\n", M::Windows1252},
        {"1252 undefined bytes", "\x81\x8D\x8F\x90\x9D", M::Windows1252},
        {"all bytes", allBytes(), M::Windows1252},
        {"line separator", "x\xE2\x80\xA8y", M::Utf8},
        {"paragraph separator", "x\xE2\x80\xA9y", M::Utf8},
        {"private use", "x\xEE\x80\x8Dy", M::Utf8},
        {"noncharacter fdd0", "x\xEF\xB7\x90y", M::Utf8},
        {"overlong utf8", "\xC0\xAF", M::Windows1252},
        {"utf8 surrogate", "\xED\xA0\x80", M::Windows1252},
        {"truncated utf8", "ok\xE2\x82", M::Windows1252},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "bom\xEF\xBB\xBF",
         M::Utf8},
        {"object replacement", "x\xEF\xBF\xBCy\xEF\xBF\xBC", M::Utf8},
        {"noncharacter fdd1", "x\xEF\xB7\x91y", M::Utf8},
        {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", M::Utf8},
        {"tabs and final cr", "\ta\t\r\nb\r", M::Utf8},
        {"cr cr lf", "a\r\r\nb\r\r\n", M::Utf8},
        {"beyond unicode", "\xF4\x90\x80\x80\xF8\x88\x80\x80\x80", M::Windows1252},
        {"1252 bom and object", "\xE9\xEF\xBB\xBF\xEF\xBF\xBC", M::Windows1252},
        {"random 1", randomBytes(1, 4096), M::Windows1252},
        {"random 2", randomBytes(2, 4096), M::Windows1252},
        {"random 3", randomBytes(3, 65536), M::Windows1252},
    };
    return cases;
}

// A box without a parent that reports into the fixture. Tests queue replies in answers before an
// edit that will ask, and most reset changes to 0 after loading their text, because the loading
// itself counts as a change.
class TextBoxTest : public ::testing::Test {
protected:
    TextBoxTest() : box(nullptr) {
        box.resize(400, 300);
        // The text is read inside the signal, so textAtChange proves that the box already holds
        // the new text when Change runs.
        QObject::connect(&box, &TextBox::Change, [this] {
            ++changes;
            textAtChange = box.Text();
        });
        box.askConvertToUtf8 = [this](const std::string& prompt) {
            prompts.push_back(prompt);
            // A question no test planned for fails the test and is answered with no; calling
            // front() on the empty queue would be undefined.
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected question: " << prompt;
                return false;
            }
            const bool yes = answers.front();
            answers.pop_front();
            return yes;
        };
    }

    // Shown and focused, for typed keys.
    void showFocused() {
        box.show();
        box.activateWindow();
        box.setFocus();
        // A failed ASSERT returns only from this helper, not from the test that called it, so the
        // test goes on after the failure is recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    }

    // The start is set first because the length is counted from it. Both arguments are positions
    // as the box counts them, with a line end as one.
    void select(int from, int to) {
        box.setSelStart(from);
        box.setSelLength(to - from);
    }

    // Callers insert or paste right after this, so they depend on setSelStart leaving nothing
    // selected.
    void caretTo(int position) { box.setSelStart(position); }
    void caretToEnd() { box.setSelStart(box.TextLength()); }

    // Sends the first key combination the platform binds to a standard command, so the tests do
    // not fix the keys themselves. Index 0 requires that the platform has at least one binding for
    // it.
    void press(QKeySequence::StandardKey key) {
        const QKeyCombination combination = QKeySequence(key)[0];
        QTest::keyClick(&box, combination.key(), combination.keyboardModifiers());
    }

    TextBox box;
    int changes = 0;
    std::string textAtChange;
    // The questions asked to convert to UTF-8, and the answers (true = Yes).
    std::vector<std::string> prompts;
    // Used up from the front, one for each question.
    std::deque<bool> answers;
};

// The full question as the box must word it, with the character given in UTF-8 between curly
// quotes. The comparison is exact, so a change of wording in the box has to be made here too.
std::string convertPrompt(const std::string& character) {
    return "This document uses the Windows-1252 character set, which has no \u201C" + character +
           "\u201D. Convert the document to UTF-8?";
}

}  // namespace

// A text is read in the one character set the document chose for it: what a
// copy gives other programs is what the box shows, and the bytes come back.
TEST(TextCodecTest, ChoosesOneCharacterSetAndRoundTripsEveryCase) {
    // A new box for each case, so the character set chosen cannot be left over from the case
    // before.
    for (const RoundTrip& c : roundTrips()) {
        TextBox box(nullptr);
        box.setText(c.bytes);
        EXPECT_EQ(box.Charset(), TextCodec::charsetName(c.encoding)) << c.name;
        EXPECT_EQ(TextCodec::plainText({c.bytes}, c.encoding), TextViewProbe::shownText(box))
            << c.name;
        // Checks the codec without a box: decoding and encoding again must return the same bytes
        // even where the set leaves a byte undefined, such as 0x81 in Windows-1252.
        EXPECT_EQ(text::encode(c.encoding, text::decode(c.encoding, c.bytes)), c.bytes) << c.name;
    }
}

// Read a line at a time, from pieces cut anywhere (inside a CR LF, inside a
// UTF-8 sequence, empty ones), a text reads as it does whole.
TEST(TextCodecTest, LinesFromPiecesReadAsTheWholeText) {
    std::mt19937 random(7);
    for (const RoundTrip& c : roundTrips()) {
        const std::string_view bytes = c.bytes;
        // Three ways to cut the same bytes: one whole piece, one piece for each byte, and random
        // pieces of 0 to 4 bytes. For the empty text the first is a single empty piece and the
        // second no pieces at all.
        std::vector<std::vector<std::string_view>> cuts(3);
        cuts[0] = {bytes};
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            cuts[1].push_back(bytes.substr(i, 1));
        }
        for (std::size_t i = 0; i < bytes.size();) {
            // A draw of 0 leaves i where it is and the loop draws again; substr shortens a piece
            // that would run past the end.
            const std::size_t n = random() % 5;  // 0 gives an empty piece
            cuts[2].push_back(bytes.substr(i, n));
            i += n;
        }
        const QString whole = TextCodec::plainText({c.bytes}, c.encoding);
        for (const auto& pieces : cuts) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pieces.size()) + " pieces");
            QStringList lines;
            TextCodec::forEachLine(pieces, c.encoding, [&](const QString& line) {
                lines << line;
                return true;
            });
            // Joining works only if a final line end yields one more, empty line:
            // "one\r\ntwo\r\n\r\n" must give one, two and two empty lines, which join to
            // "one\ntwo\n\n".
            EXPECT_EQ(lines.join(QLatin1Char('\n')), whole);
            EXPECT_EQ(TextCodec::plainText(pieces, c.encoding), whole);
            EXPECT_EQ(TextCodec::plainTextUtf8(pieces, c.encoding), whole.toUtf8());
        }
    }
    // Returning false stops the reading: the text has three lines, the second call returns false,
    // and the third line is never delivered.
    int calls = 0;
    TextCodec::forEachLine({"a\r\nb\r\nc"}, text::Encoding::Utf8,
                           [&](const QString&) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

TEST_F(TextBoxTest, TextComesBackByteForByte) {
    // One box takes the cases in turn, so each text also replaces one that may have been in the
    // other character set.
    for (const RoundTrip& c : roundTrips()) {
        box.setText(c.bytes);
        EXPECT_EQ(box.Text(), c.bytes) << c.name;
    }
}

// The pieces are the text, in order, after any edits; a text as set is one
// piece, however many leaves hold it, so that it goes out in one write.
TEST_F(TextBoxTest, TextPiecesJoinToTheText) {
    // Reads TextPieces() afresh on each call, so it can be compared after each edit.
    auto joined = [this] {
        std::string text;
        for (std::string_view piece : box.TextPieces()) {
            text += piece;
        }
        return text;
    };
    const std::string loaded = randomBytes(4, 100000);
    box.setText(loaded);
    EXPECT_EQ(box.TextPieces().size(), 1u);
    EXPECT_EQ(joined(), loaded);
    // An insertion near the start and a deletion of ten characters near the end split the loaded
    // bytes, so the text can no longer be one piece.
    caretTo(500);
    box.setSelText("inserted");
    select(90000, 90010);
    box.setSelText("");
    EXPECT_EQ(joined(), box.Text());
    EXPECT_GT(box.TextPieces().size(), 1u);
    box.setText("");
    EXPECT_EQ(joined(), "");
}

TEST_F(TextBoxTest, ShowsNonBreakingSpacesAndLineEndsAsLineBreaks) {
    box.setText(
        "a\xC2\xA0"
        "b\r\nc\nd");
    EXPECT_EQ(TextViewProbe::shownText(box), QStringLiteral("a\u00A0b\nc\nd"));
    EXPECT_FALSE(box.TextIsEmpty());
    box.setText("");
    EXPECT_TRUE(box.TextIsEmpty());
}

TEST_F(TextBoxTest, EditsLeaveTheOtherBytesAlone) {
    showFocused();
    // The s suffix keeps the bytes after the NUL, where a plain literal would end. The 0xE9 makes
    // the document Windows-1252, and the text mixes CR LF, LF and CR so that a normalised line end
    // would show.
    const std::string original = "caf\xE9\r\nline\nx\ry\0z"s;
    box.setText(original);
    caretToEnd();
    QTest::keyClicks(&box, "!");
    EXPECT_EQ(box.Text(), original + "!");

    // Position 1 lies before the "a" of "caf", so Delete removes that one byte and the rest must
    // stay as it was.
    caretTo(1);
    QTest::keyClick(&box, Qt::Key_Delete);
    EXPECT_EQ(box.Text(), "cf\xE9\r\nline\nx\ry\0z!"s);
}

TEST_F(TextBoxTest, TypedCharactersFollowTheDocumentsEncoding) {
    showFocused();
    // The lone 0xE9 is not valid UTF-8, so the document is Windows-1252 and the typed characters
    // go in as single bytes, 0xE8 and 0x80. Below, the same letter in a UTF-8 document takes two
    // bytes.
    box.setText("\xE9");  // Windows-1252
    caretToEnd();
    typeText(&box, QStringLiteral("\u00E8\u20AC"));
    EXPECT_EQ(box.Text(), "\xE9\xE8\x80");

    box.setText("\xC3\xA9");  // UTF-8
    caretToEnd();
    typeText(&box, QStringLiteral("\u00E8\u65E5"));
    EXPECT_EQ(box.Text(), "\xC3\xA9\xC3\xA8\xE6\x97\xA5");
    EXPECT_TRUE(prompts.empty());
}

// A document never mixes two encodings: an edit that Windows-1252 cannot hold
// asks once; yes converts the whole document to UTF-8 and the edit goes in,
// no leaves the edit out and the document as it was.
TEST_F(TextBoxTest, AnEditTheCharacterSetCannotHoldAsksToConvert) {
    showFocused();
    struct Edit {
        const char* name;
        std::function<void()> run;
        std::string quoted;    // the first character the set has not
        std::string inserted;  // in UTF-8, after a yes
    };
    // Some edits begin with characters that Windows-1252 does have, so the question must name the
    // first one it lacks and not simply the first. In the SelText case U+2122 fits, as byte 0x99,
    // and the Omega after it is the one quoted.
    const Edit edits[] = {
        {"typed", [&] { typeText(&box, QStringLiteral("\u65E5")); }, "\xE6\x97\xA5",
         "\xE6\x97\xA5"},
        {"typed o with double acute", [&] { typeText(&box, QStringLiteral("\u0151")); }, "\xC5\x91",
         "\xC5\x91"},
        {"pasted from another program",
         [&] {
             // The clipboard holds plain text only, so its LF goes in as CR LF, unlike in the next
             // case, where the exact bytes come along.
             QApplication::clipboard()->setText(QStringLiteral("\u00E9\n\u65E5\u672C"));
             press(QKeySequence::Paste);
         },
         "\xE6\x97\xA5", "\xC3\xA9\r\n\xE6\x97\xA5\xE6\x9C\xAC"},
        {"pasted from one of ours, a lone LF kept",
         [&] {
             QApplication::clipboard()->setMimeData(
                 TextCodec::toMimeData(text::Stretch("\xC5\x91\n"), text::Encoding::Utf8));
             press(QKeySequence::Paste);
         },
         "\xC5\x91", "\xC5\x91\n"},
        {"SelText in UTF-8", [&] { box.setSelText("\xE2\x84\xA2\xCE\xA9", "UTF-8"); }, "\xCE\xA9",
         "\xE2\x84\xA2\xCE\xA9"},
        {"input method commit",
         [&] {
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("\u65E5"));
             QApplication::sendEvent(&box, &commit);
         },
         "\xE6\x97\xA5", "\xE6\x97\xA5"},
    };
    for (const Edit& edit : edits) {
        for (const bool yes : {true, false}) {
            SCOPED_TRACE(std::string(edit.name) + (yes ? ", yes" : ", no"));
            box.setText("caf\xE9");  // Windows-1252
            caretToEnd();
            prompts.clear();
            // One answer for one expected question; a second would find the queue empty and fail
            // in the fixture.
            answers = {yes};
            changes = 0;
            edit.run();
            ASSERT_EQ(prompts.size(), 1u);
            EXPECT_EQ(prompts[0], convertPrompt(edit.quoted));
            // After a yes the old text is converted too: its 0xE9 becomes C3 A9 in front of the
            // inserted bytes. After a no both text and character set are as before.
            EXPECT_EQ(box.Text(), yes ? "caf\xC3\xA9" + edit.inserted : "caf\xE9");
            EXPECT_EQ(box.Charset(), yes ? "UTF-8" : "windows-1252");
            // A yes brings a conversion as well as an edit, so only whether Change ran is checked,
            // not how often.
            EXPECT_EQ(changes != 0, yes);
        }
    }
}

// The conversion is an undo step of its own, after the edit's.
TEST_F(TextBoxTest, UndoTakesBackTheEditThenTheConversion) {
    showFocused();
    box.setText("caf\xE9");
    caretToEnd();
    answers = {true};
    typeText(&box, QStringLiteral("\u65E5"));
    ASSERT_EQ(box.Text(), "caf\xC3\xA9\xE6\x97\xA5");
    changes = 0;

    // The first undo removes the typed character but leaves the document in UTF-8; the second
    // brings back the single byte 0xE9 and the old character set.
    press(QKeySequence::Undo);
    EXPECT_EQ(box.Text(), "caf\xC3\xA9");
    EXPECT_EQ(changes, 1);
    press(QKeySequence::Undo);
    EXPECT_EQ(box.Text(), "caf\xE9");
    EXPECT_EQ(box.Charset(), "windows-1252");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(textAtChange, "caf\xE9");

    // Redo goes the other way, conversion first and then the character. The prompt count stays at
    // 1, so neither step asks again.
    press(QKeySequence::Redo);
    EXPECT_EQ(box.Text(), "caf\xC3\xA9");
    press(QKeySequence::Redo);
    EXPECT_EQ(box.Text(), "caf\xC3\xA9\xE6\x97\xA5");
    EXPECT_EQ(prompts.size(), 1u);
}

// Between our text boxes (and programs) the clipboard keeps every byte; other
// programs read plain text with LF line ends.
TEST_F(TextBoxTest, CopyAndPasteKeepEveryByteAndOthersReadLfLineEnds) {
    showFocused();
    struct Case {
        const char* name;
        std::string bytes;
        QString plain;
    };
    // Bytes and the plain text other programs should see. Each line end, a lone CR included, reads
    // as LF, and the undefined byte 0x81 reads as U+0081. In the last case the stray 0xE9 makes
    // the document Windows-1252, so C3 A9 are two characters there and not one.
    const Case cases[] = {
        {"lone LF and CR", "a\nb\rc\r\nd\xC3\xA9", QStringLiteral("a\nb\nc\nd\u00E9")},
        {"Windows-1252", "caf\xE9\n\x81\r", QStringLiteral("caf\u00E9\n\u0081\n")},
        {"UTF-8 bytes in a Windows-1252 document", "\xC3\xA9\n\xE9",
         QStringLiteral("\u00C3\u00A9\n\u00E9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box.setText(c.bytes);
        press(QKeySequence::SelectAll);
        press(QKeySequence::Copy);
        EXPECT_EQ(QApplication::clipboard()->text(), c.plain);
        // Moving the caret drops the selection, so the paste appends and the text must come out
        // doubled, lone LF and CR included.
        caretToEnd();
        press(QKeySequence::Paste);
        EXPECT_EQ(box.Text(), c.bytes + c.bytes);
    }
    // Into a document of the other set the characters stay, in its encoding.
    box.setText("caf\xE9");
    // The cut text comes from a Windows-1252 document and goes into a UTF-8 one, so its 0xE9 must
    // arrive as C3 A9. No question is due, as UTF-8 can hold it.
    press(QKeySequence::SelectAll);
    press(QKeySequence::Cut);
    box.setText("\xC3\xA9\n");
    caretToEnd();
    press(QKeySequence::Paste);
    EXPECT_EQ(box.Text(), "\xC3\xA9\ncaf\xC3\xA9");
    EXPECT_TRUE(prompts.empty());
}

TEST_F(TextBoxTest, AnotherProgramsLineEndsAllBecomeCrLf) {
    showFocused();
    for (const QString& text :
         {QStringLiteral("a\nb"), QStringLiteral("a\r\nb"), QStringLiteral("a\rb")}) {
        SCOPED_TRACE(text.toStdString());
        box.setText("");
        QApplication::clipboard()->setText(text);
        press(QKeySequence::Paste);
        EXPECT_EQ(box.Text(), "a\r\nb");
    }
}

TEST_F(TextBoxTest, ReturnAndShiftReturnBothMakeCrLf) {
    showFocused();
    box.setText("abc");
    // Return after the "a" gives "a\r\nbc". The line end counts as one position, so position 3 is
    // after the "b", and the next two keys add a CR LF each.
    caretTo(1);
    QTest::keyClick(&box, Qt::Key_Return);
    caretTo(3);
    QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(&box, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(box.Text(), "a\r\nb\r\n\r\nc");
}

TEST_F(TextBoxTest, ChangeRunsBeforeSetTextReturnsAndOnlyForRealChanges) {
    // The box starts out empty, so setting an empty text is no change.
    box.setText("");
    EXPECT_EQ(changes, 0);

    box.setText("one");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(textAtChange, "one");

    box.setText("one");
    EXPECT_EQ(changes, 1);

    box.setText("one\n");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(textAtChange, "one\n");
}

TEST_F(TextBoxTest, ChangeAfterTypingPastingUndoAndSelText) {
    showFocused();
    box.setText("ab");
    caretToEnd();
    changes = 0;

    QTest::keyClicks(&box, "c");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(textAtChange, "abc");

    QApplication::clipboard()->setText(QStringLiteral("x\ny"));
    // A paste with a line break in it counts as one change, and the undo below takes it back as
    // one step.
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(textAtChange, "abcx\r\ny");

    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(textAtChange, "abc");

    box.setSelText("");  // nothing selected, nothing inserted
    EXPECT_EQ(changes, 3);
    box.setSelText("d");
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(textAtChange, "abcd");
}

// What an input method composes is shown, not yet text: only its commit is a change.
TEST_F(TextBoxTest, InputMethodCompositionIsNoChangeUntilCommitted) {
    showFocused();
    box.setText("ab");
    caretToEnd();
    changes = 0;
    // The event carries composing text but no commit string, so the box may show it without
    // storing it.
    QInputMethodEvent composing(QStringLiteral("k"), {});
    QApplication::sendEvent(&box, &composing);
    QInputMethodEvent more(QStringLiteral("ka"), {});
    QApplication::sendEvent(&box, &more);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(box.Text(), "ab");

    QInputMethodEvent commit;
    // Only the commit string becomes text: one change, three bytes in UTF-8.
    commit.setCommitString(QStringLiteral("\u304B"));
    QApplication::sendEvent(&box, &commit);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(textAtChange, "ab\xE3\x81\x8B");
}

TEST_F(TextBoxTest, TypingOverASelectionWithTheSameCharactersIsNoChange) {
    showFocused();
    box.setText("abc");
    changes = 0;
    select(1, 2);
    QTest::keyClicks(&box, "b");
    EXPECT_EQ(changes, 0);
    // Selected again, as the typing above ended the first selection. The same rule must hold for
    // setSelText as for keys.
    select(1, 2);
    box.setSelText("b");
    EXPECT_EQ(changes, 0);
    select(1, 2);
    QTest::keyClicks(&box, "x");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.Text(), "axc");
}

// A loaded buffer is shared, not copied: the box tells cheaply whether it still
// holds those bytes, also after an edit is undone.
TEST_F(TextBoxTest, SharedTextIsKeptAndKnownAgainAfterUndo) {
    showFocused();
    const text::SharedBytes loaded = std::make_shared<const std::string>("one\r\ntwo");
    box.setText(loaded);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(box.TextIs(loaded));
    // Setting the same buffer again must not count as a change.
    box.setText(loaded);
    EXPECT_EQ(changes, 1);

    caretToEnd();
    QTest::keyClicks(&box, "!");
    EXPECT_FALSE(box.TextIs(loaded));
    press(QKeySequence::Undo);
    // Three changes: the loading, the typed "!" and the undo.
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(box.TextIs(loaded));
    // Another buffer with equal bytes is also recognised, so the answer cannot rest on the pointer
    // alone; the next line differs in one letter and must be told apart.
    EXPECT_TRUE(box.TextIs(std::make_shared<const std::string>("one\r\ntwo")));
    EXPECT_FALSE(box.TextIs(std::make_shared<const std::string>("one\r\ntwO")));
}

TEST_F(TextBoxTest, SettingBackTheTextOfAnEditedBoxIsNoChange) {
    showFocused();
    box.setText("ab");
    caretToEnd();
    QTest::keyClicks(&box, "c");
    changes = 0;
    // The comparison is with what the box holds now, not with the text last set. "abc" is
    // therefore no change after the typing, while the "ab" set earlier is one.
    box.setText("abc");
    EXPECT_EQ(changes, 0);
    box.setText("ab");
    EXPECT_EQ(changes, 1);
}

TEST_F(TextBoxTest, SelectionIsReadAndReplacedAsBytes) {
    box.setText("hello\r\nworld");
    caretTo(0);
    // Eight positions are five letters, one line end and two letters, which SelText returns as
    // nine bytes because the line end is CR LF.
    box.setSelLength(8);
    EXPECT_EQ(box.SelLength(), 8);
    EXPECT_EQ(box.SelText(), "hello\r\nwo");

    box.setSelText("HI\r\nTHERE\n");  // a lone LF stays one
    EXPECT_EQ(box.Text(), "HI\r\nTHERE\nrld");
    EXPECT_EQ(box.SelLength(), 0);

    box.setSelLength(3);
    // Setting the length to 0 only drops the selection; the text stays.
    box.setSelLength(0);
    EXPECT_EQ(box.SelLength(), 0);
    EXPECT_EQ(box.Text(), "HI\r\nTHERE\nrld");
}

// Another program's separators and private-use characters are characters
// like any other; only its LF, CR LF and lone CR are line ends.
TEST_F(TextBoxTest, PastedSeparatorsStayThemselves) {
    box.setText("ab");
    caretToEnd();
    QApplication::clipboard()->setText(QStringLiteral("p\r\nq\u2028r\uE00Ds\u2029t"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.Text(), "abp\r\nq\xE2\x80\xA8r\xEE\x80\x8Ds\xE2\x80\xA9t");
}

// SelText's bytes are read as the document reads its own: no guess of their
// character set. A UTF-8 document stays valid UTF-8.
TEST_F(TextBoxTest, SelTextIsReadInTheDocumentsCharacterSet) {
    box.setText("a");
    caretToEnd();
    // The document is UTF-8, where 0xE9 alone is not a character, so it goes in as U+FFFD, stored
    // as EF BF BD.
    box.setSelText("\xE9");
    EXPECT_EQ(TextViewProbe::shownText(box), QStringLiteral("a\uFFFD"));
    EXPECT_EQ(box.Text(), "a\xEF\xBF\xBD");

    box.setText("caf\xE9");  // Windows-1252
    caretToEnd();
    // In a Windows-1252 document the same two bytes that would be one character in UTF-8 are two,
    // and they are stored unchanged.
    box.setSelText("\xC3\xA9");
    EXPECT_EQ(TextViewProbe::shownText(box), QStringLiteral("caf\u00E9\u00C3\u00A9"));
    EXPECT_EQ(box.Text(), "caf\xE9\xC3\xA9");
    EXPECT_TRUE(prompts.empty());
}

TEST_F(TextBoxTest, FontAndColours) {
    EXPECT_EQ(box.ForeColor(), colors::WindowText);
    EXPECT_EQ(box.palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));

    // Red sits in the lowest byte, so 0x0000FF is pure red and not blue.
    box.setForeColor(0x0000FF);
    EXPECT_EQ(box.ForeColor(), 0x0000FF);
    EXPECT_EQ(box.palette().color(QPalette::Text), QColor(255, 0, 0));

    EXPECT_TRUE(box.setFontName("Courier New"));
    EXPECT_TRUE(box.setFontSize(14.25));
    box.setFontBold(true);
    box.setFontItalic(true);
    EXPECT_EQ(box.font().family(), QStringLiteral("Courier New"));
    EXPECT_DOUBLE_EQ(box.FontSize(), 14.25);
    EXPECT_TRUE(box.FontBold());
    EXPECT_TRUE(box.FontItalic());
    // Zero and negative sizes are refused, and the size set before stays in force.
    EXPECT_FALSE(box.setFontSize(0));
    EXPECT_FALSE(box.setFontSize(-3));
    EXPECT_DOUBLE_EQ(box.FontSize(), 14.25);
}

TEST_F(TextBoxTest, AltWithALetterTypesNothing) {
    box.setText("ab");
    caretToEnd();
    changes = 0;
    QTest::keyClick(&box, Qt::Key_F, Qt::AltModifier);
    QTest::keyClick(&box, Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(box.Text(), "ab");
    EXPECT_EQ(changes, 0);
    // Some keyboards type characters with Ctrl+Alt; plain keys type as ever.
    QKeyEvent altGr(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier,
                    QStringLiteral("\u20AC"));
    // Sent as a ready-made event because the character must come from the text it carries, not
    // from the key code. Ctrl and Alt together must let it through, though Alt alone types
    // nothing.
    QApplication::sendEvent(&box, &altGr);
    QTest::keyClick(&box, Qt::Key_F);
    EXPECT_EQ(box.Text(),
              "ab\xE2\x82\xAC"
              "f");
}

// A system text colour on a background the program chose stays readable under
// any colour scheme; the stored colour never changes.
TEST_F(TextBoxTest, SystemTextColourStaysReadableOnTheProgramsBackground) {
    // fore and back are what the program sets, either a plain colour or a system colour;
    // schemeText is the text colour of the application palette, and shown is what the box should
    // draw with.
    struct Case {
        const char* name;
        QColor schemeText;
        int32_t fore;
        int32_t back;
        QColor shown;
    };
    const Case cases[] = {
        {"dark scheme on white", Qt::white, colors::WindowText, 0x00FFFFFF, Qt::black},
        {"dark scheme on black", Qt::white, colors::WindowText, 0x00000000, Qt::white},
        {"readable scheme colour kept", QColor(0x33, 0x33, 0x33), colors::WindowText, 0x00FFFFFF,
         QColor(0x33, 0x33, 0x33)},
        {"light scheme on dark grey", Qt::black, colors::WindowText, 0x00303030, Qt::white},
        {"the program's own colour kept", Qt::white, 0x00FFFFFF, 0x00FFFFFF, Qt::white},
        {"system background follows the scheme", Qt::white, colors::WindowText,
         static_cast<int32_t>(0x80000005u), Qt::white},
    };
    // The palette belongs to the whole application, so it is kept here and put back at the end.
    const QPalette original = QApplication::palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPalette scheme = original;
        scheme.setColor(QPalette::Text, c.schemeText);
        scheme.setColor(QPalette::WindowText, c.schemeText);
        // Gives the scheme a background opposite to white text, so that the last case, with a
        // system background, has white on black and needs no correction.
        scheme.setColor(QPalette::Base, c.schemeText == QColor(Qt::white) ? Qt::black : Qt::white);
        // Going back to the original palette first makes the later switch a real change in each
        // case, with the colours already set.
        QApplication::setPalette(original);
        box.setForeColor(c.fore);
        box.setBackColor(c.back);
        QApplication::setPalette(scheme);  // the scheme changes while the box is up
        // Lets the box handle pending events before its palette is read.
        QApplication::processEvents();
        EXPECT_EQ(box.palette().color(QPalette::Text), c.shown);
        EXPECT_EQ(box.ForeColor(), c.fore);
    }
    // The checks above are EXPECT, which do not leave the test, so a mismatch cannot carry the
    // scheme over into later tests.
    QApplication::setPalette(original);
}

TEST(LabelTest, SystemTextColourStaysReadableOnTheProgramsBackground) {
    const QPalette original = QApplication::palette();
    Label label(nullptr);
    label.setBackColor(0x00808080);
    QPalette dark = original;
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    QApplication::processEvents();
    // On mid grey, black has a contrast of about 5.3 and white only 3.95, so the scheme's white
    // gives way to black.
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    QApplication::setPalette(original);
}

TEST(ColorsTest, ContrastRatioRunsFromOneToTwentyOne) {
    // Luminance 1 and 0, each with 0.05 added, give 1.05 / 0.05 = 21. Mid grey has a luminance of
    // about 0.216, hence 1.05 / 0.266 = 3.95 below.
    EXPECT_NEAR(colors::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(colors::contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(colors::contrastRatio(QColor(0x80, 0x80, 0x80), Qt::white), 3.95, 0.01);
}

TEST(ColorsTest, EncodesRedInTheLowByteAndNamesSystemColours) {
    // The lowest byte 0x99 is red, 0x66 green and 0x33 blue, so the number reads in the opposite
    // order to the QColor arguments.
    EXPECT_EQ(colors::toQColor(0x00336699), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(colors::fromQColor(QColor(0x99, 0x66, 0x33)), 0x00336699);
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(colors::toQColor(colors::WindowText), palette.color(QPalette::Text));
    EXPECT_EQ(colors::toQColor(colors::ButtonFace), palette.color(QPalette::Button));
    EXPECT_EQ(colors::toQColor(static_cast<int32_t>(0x80000005u)), palette.color(QPalette::Base));
}

TEST_F(TextBoxTest, ScrollBarsThreeKeepsLongLinesWhole) {
    // With both scroll bars a long line can be scrolled to, so it is not wrapped; with neither it
    // has to wrap.
    box.setScrollBars(TextBox::ScrollBars::Both);
    EXPECT_FALSE(TextViewProbe::wrapsLines(box));
    box.setScrollBars(TextBox::ScrollBars::Neither);
    EXPECT_TRUE(TextViewProbe::wrapsLines(box));
}

TEST_F(TextBoxTest, MouseMoveWithAndWithoutAButtonSeesTheDraggedSelection) {
    showFocused();
    box.setText("hello world");
    int moves = 0;
    int selectedAtMove = -1;
    // The selection is read inside the signal, so it must already include the move that is being
    // reported.
    QObject::connect(&box, &TextBox::MouseMove, [&] {
        ++moves;
        selectedAtMove = box.SelLength();
    });
    // Taking the height from the caret keeps the mouse on the line of text whatever the font.
    const int middle = box.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().y();
    QMouseEvent plain(QEvent::MouseMove, QPointF(10, middle), QPointF(10, middle), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box.viewport(), &plain);
    EXPECT_EQ(moves, 1);
    QTest::mousePress(box.viewport(), Qt::LeftButton, {}, QPoint(1, middle));
    // In a move event the held button goes in the button state, while the button that caused the
    // event is none.
    QMouseEvent drag(QEvent::MouseMove, QPointF(60, middle), QPointF(60, middle), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box.viewport(), &drag);
    EXPECT_EQ(moves, 2);
    // How many characters 60 pixels cover depends on the font, so only a non-empty selection is
    // required.
    EXPECT_GT(selectedAtMove, 0);
    QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, QPoint(60, middle));
}

// A screen reader reads the document's text, each line end as one break.
TEST_F(TextBoxTest, AccessibilityReadsTheDocumentsText) {
    box.setText("caf\xE9\r\nx\ny");
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::EditableText);
    QAccessibleTextInterface* text = access->textInterface();
    ASSERT_NE(text, nullptr);
    // Four letters, a break, "x", a break and "y" make eight characters; the CR LF counts once.
    EXPECT_EQ(text->characterCount(), 8);
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("caf\u00E9\nx\ny"));
}

TEST_F(TextBoxTest, SizesInTwipsAndNegativeRefused) {
    // At 15 twips to the pixel, 1500 is 100 pixels and 3000 is 200. A refused size leaves the
    // earlier one in place.
    EXPECT_TRUE(box.setHeight(1500));
    EXPECT_TRUE(box.setWidth(3000));
    EXPECT_EQ(box.height(), 100);
    EXPECT_EQ(box.width(), 200);
    EXPECT_FALSE(box.setHeight(-15));
    EXPECT_FALSE(box.setWidth(-15));
    EXPECT_DOUBLE_EQ(box.Height(), 1500);
    EXPECT_DOUBLE_EQ(box.Width(), 3000);
}

// The context menu shows a key beside a command only where the key does that
// command: a key that the window's menu owns (its item enabled or not) runs
// the menu instead.
TEST(TextBoxMenuTest, TheContextMenuShowsNoKeyThatTheWindowsMenuOwns) {
    Form form;
    MenuItem* file = form.addMenu("&File");
    form.addItem(file, "E&xit", QKeySequence(Qt::ControlModifier | Qt::Key_X));
    form.addItem(file, "Save &As", QKeySequence(Qt::ControlModifier | Qt::Key_A))
        ->setEnabled(false);
    auto* box = new TextBox(form.client());
    box->setText("some text");
    QMenu* menu = box->createStandardContextMenu();  // the box's child
    // An action's text is the command, a tab and the key, so the part after the tab is empty when
    // no key is shown. The menu pointer is captured by reference, which lets the same helper read
    // the second menu once the pointer is reassigned.
    auto shown = [&](const char* name) {
        return menu->findChild<QAction*>(QLatin1String(name))->text().section(QLatin1Char('\t'), 1);
    };
    auto keyText = [](QKeySequence::StandardKey key) {
        return QKeySequence(key).toString(QKeySequence::NativeText);
    };
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("edit-cut"))->text(),
              QStringLiteral("Cu&t"));
    // The item that owns Ctrl+A is disabled, yet it still owns the key, so Select All shows none.
    EXPECT_EQ(shown("select-all"), QString());
    EXPECT_EQ(shown("edit-copy"), keyText(QKeySequence::Copy));
    EXPECT_EQ(shown("edit-paste"), keyText(QKeySequence::Paste));

    // A text box in no such window shows them all.
    TextBox alone(nullptr);
    menu = alone.createStandardContextMenu();
    EXPECT_EQ(shown("edit-cut"), keyText(QKeySequence::Cut));
    EXPECT_EQ(shown("select-all"), keyText(QKeySequence::SelectAll));
}

// Holds what the box puts on the clipboard and the primary selection (which
// offscreen lacks) where the test can read it after the box is gone.
using Held = std::map<QClipboard::Mode, std::unique_ptr<QMimeData>>;
// Catches the data a box offers instead of passing it to the system. The map is held by reference
// and must outlive the box.
class HeldClipboardBox : public TextBox {
public:
    explicit HeldClipboardBox(Held& held) : TextBox(nullptr), held_(held) {}

protected:
    void setClipboardData(QMimeData* data, QClipboard::Mode mode) override {
        // Takes ownership and deletes whatever was held for the same mode, so a pointer taken from
        // the map earlier is no longer valid after a new selection or copy.
        held_[mode].reset(data);
    }

private:
    Held& held_;
};

TEST(TextBoxSelectionTest, ThePrimarySelectionIsMadeWhenAskedInTheFlavoursOfACopy) {
    const QString exact = QString::fromLatin1(TextCodec::BytesMimeType);
    const std::string text = "caf\xE9\nline\r\nend\r";  // Windows-1252, every line end
    struct Case {
        const char* name;
        std::function<void(TextBox&)> select;
    };
    // The first case types an X at position 5 and then selects from 3, so the selection starts in
    // loaded bytes, crosses the typed one and ends in loaded bytes again. Shift+Right adds a fifth
    // character, making the 0xE9, LF, "Xli".
    const std::vector<Case> cases = {
        {"a part across an edit",
         [](TextBox& box) {
             box.setSelStart(5);
             typeText(&box, QStringLiteral("X"));
             box.setSelStart(3);
             box.setSelLength(4);
             QTest::keyClick(&box, Qt::Key_Right, Qt::ShiftModifier);
         }},
        {"all", [](TextBox& box) { QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier); }},
    };
    for (const Case& c : cases) {
        // Declared before the box, so it is destroyed after it.
        Held held;
        auto box = std::make_unique<HeldClipboardBox>(held);
        box->setText(text);
        c.select(*box);
        ASSERT_TRUE(held.count(QClipboard::Selection)) << c.name;
        const QMimeData* primary = held[QClipboard::Selection].get();
        // The data must be a SelectionData, not an ordinary copy made in advance.
        EXPECT_NE(dynamic_cast<const SelectionData*>(primary), nullptr) << c.name;
        // Kept now, because the box is given another text and destroyed before the comparison.
        const std::string selected = box->SelText();
        QTest::keyClick(box.get(), Qt::Key_C, Qt::ControlModifier);
        ASSERT_TRUE(held.count(QClipboard::Clipboard)) << c.name;
        const QMimeData* copy = held[QClipboard::Clipboard].get();

        // Later edits, and the box's end, leave it what was selected.
        box->setText("other");
        box.reset();
        // From here the box is gone, so both objects must answer from what they hold themselves.
        // They have to offer the same formats with the same contents.
        EXPECT_EQ(primary->formats(), copy->formats()) << c.name;
        EXPECT_TRUE(primary->hasText()) << c.name;
        EXPECT_EQ(primary->text(), copy->text()) << c.name;
        EXPECT_EQ(primary->data(QStringLiteral("text/plain")),
                  copy->data(QStringLiteral("text/plain")))
            << c.name;
        EXPECT_EQ(primary->data(exact), copy->data(exact)) << c.name;
        std::string bytes;
        text::Encoding encoding;
        // Reads the primary selection back the way a paste would, giving the exact bytes and their
        // character set and not only the plain text.
        ASSERT_TRUE(TextCodec::fromMimeData(*primary, bytes, encoding)) << c.name;
        EXPECT_EQ(bytes, selected) << c.name;
        EXPECT_EQ(encoding, text::Encoding::Windows1252) << c.name;
        EXPECT_FALSE(primary->hasFormat(QStringLiteral("text/html"))) << c.name;
    }
}
